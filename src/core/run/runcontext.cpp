#include "run/runcontext.h"

#include "base/error.h"
#include "output/filereplace.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace digitprep {

RunContext::~RunContext()
{
    try {
        written_.flush();
    } catch (const Error &) {
    }
}

namespace {

// The folder a data file that is a link lands in, when it is another than the link's own. Empty
// otherwise, and when the link cannot be followed, which the run reports as it writes.
QString linkedDataFolder(const QString &dataFile)
{
    QByteArray target;
    struct stat status;
    try {
        resolveWriteTarget(dataFile, target, status);
    } catch (const Error &) {
        return QString();
    }
    const QString landing = QFileInfo(QFile::decodeName(target)).path();
    const QString canonical = QFileInfo(landing).canonicalFilePath();
    if (canonical.isEmpty() || canonical == QFileInfo(QFileInfo(dataFile).path()).canonicalFilePath())
        return QString();
    return landing;
}

} // namespace

QString RunContext::lockDataFile(const QString &dataFile)
{
    QStringList folders{QFileInfo(dataFile).path()};
    if (const QString landing = linkedDataFolder(dataFile); !landing.isEmpty())
        folders.append(landing);
    for (const QString &folder : std::as_const(folders)) {
        locks_.emplace_back(folder);
        if (!locks_.back().isHeld())
            return locks_.back().refusal(dataFile);
    }
    return QString();
}

void RunContext::finish()
{
    written_.flush();
}

} // namespace digitprep
