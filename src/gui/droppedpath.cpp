#include "droppedpath.h"

#include <QMimeData>
#include <QUrl>

namespace {

QString localPathOf(const QUrl &url)
{
    // A URL naming another host is no path here; QUrl would turn it into "//host/path".
    if (!url.isValid() || !url.isLocalFile()
        || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return QString();
    return url.toLocalFile();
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
    if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || text.contains(QLatin1Char('\n')))
        return QString();
    return localPathOf(QUrl(text, QUrl::StrictMode));
}
