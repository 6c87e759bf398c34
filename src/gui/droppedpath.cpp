/*
 * Finds the local path in dropped or pasted data. A URL list, when there is one, decides alone;
 * text is tried only without it, and both go through localPathOf(), where null means no path.
 */
#include "droppedpath.h"

#include <QMimeData>
#include <QUrl>

namespace {

QString localPathOf(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return QString();
    if (url.host().isEmpty())
        return url.toLocalFile();
    // QUrl would make "//host/path" of any host; only this machine's names a path here.
    if (url.host() == QLatin1String("localhost"))
        return url.path(QUrl::FullyDecoded);
    return QString();
}

} // namespace

QString droppedLocalPath(const QMimeData *data)
{
    if (!data)
        return QString();
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        return urls.isEmpty() ? QString() : localPathOf(urls.first());
    }
    if (!data->hasText())
        return QString();
    const QString text = data->text().trimmed();
    // A line feed left after trimming means several lines, which are refused whole, not cut to the
    // first URL.
    if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || text.contains(QLatin1Char('\n')))
        return QString();
    return localPathOf(QUrl(text, QUrl::StrictMode));
}
