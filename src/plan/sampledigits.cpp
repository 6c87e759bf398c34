#include "plan/sampledigits.h"

#include "base/error.h"
#include "output/filereplace.h"
#include "output/writtenfiles.h"
#include "run/inputsuffixes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

namespace digitprep {

namespace {

struct SampleFile
{
    QString name;
    QByteArray bytes;
};

// The pictures of folder, by name; nothing when one of them cannot be read. Whatever else lies
// there (a build tree's own files beside its samples) is no sample.
std::optional<QList<SampleFile>> readSampleFiles(const QString &folder)
{
    QList<SampleFile> files;
    const InputSuffixes pictures = InputSuffixes::any();
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!pictures.matches(QFile::encodeName(entry.fileName())))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        files.append({entry.fileName(), file.readAll()});
    }
    return files;
}

// What identifies a version of the installed files: their names and their bytes.
QByteArray versionOf(const QList<SampleFile> &files)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const SampleFile &file : files) {
        hash.addData(QFile::encodeName(file.name));
        hash.addData(QByteArray(1, '\0'));
        hash.addData(QByteArray::number(file.bytes.size()));
        hash.addData(QByteArray(1, '\0'));
        hash.addData(file.bytes);
    }
    return hash.result().toHex() + '\n';
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
}

} // namespace

QString writableSampleFolder(const QString &folder)
{
    // The run replaces each picture through a new name in the folder, so it must be able to make
    // entries there.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return folder;
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataFolder.isEmpty())
        return folder;
    const QString copy = dataFolder + QLatin1String("/images");
    // Beside the copy rather than in it, so the folder the user sees holds the bitmaps alone.
    const QString versionFile = dataFolder + QLatin1String("/images.version");

    const std::optional<QList<SampleFile>> files = readSampleFiles(folder);
    if (!files || files->isEmpty())
        return folder;
    const QByteArray version = versionOf(*files);
    if (QFileInfo(copy).isDir() && readSmallFile(versionFile) == version)
        return copy;
    if (!QDir().mkpath(copy))
        return folder;
    try {
        // Each file is replaced whole and the version written last, so a copy cut short by a
        // kill or a full disk is made again the next time.
        WrittenFiles written;
        for (const SampleFile &file : *files)
            replaceFile(copy + QLatin1Char('/') + file.name, file.bytes, written);
        replaceFile(versionFile, version, written);
        written.flush();
    } catch (const Error &) {
        return folder;
    }
    return copy;
}

QString defaultImageDirectory()
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1String("/images");
    if (QFileInfo(beside).isDir())
        return writableSampleFolder(beside);
    // An installed program finds its sample digits through the same relative way from its bin
    // folder to its share folder, wherever the prefix was put.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                              + QLatin1String("/" DIGITPREP_INSTALLED_IMAGES));
    return QFileInfo(installed).isDir() ? writableSampleFolder(installed) : beside;
}

} // namespace digitprep
