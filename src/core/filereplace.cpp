#include "filereplace.h"

#include "error.h"

#include <QFileInfo>
#include <QSaveFile>

namespace digitprep {

void replaceFile(const QString &path, const QByteArray &bytes)
{
    if (QFileInfo(path).isDir())
        throw writeError(path, QStringLiteral("a directory is in the way"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeError(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeError(path, reason);
    }
    if (!file.commit())
        throw writeError(path, file.errorString());
}

} // namespace digitprep
