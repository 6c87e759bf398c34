#include "plan/outputcheck.h"

#include "base/error.h"
#include "output/filereplace.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part and the name part of a path as the run builds and opens it: "s.png" lies in
// ".", "/s.png" in "/".
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// path as an absolute path with every link, "." and ".." of its folder resolved, as far as the
// folders on its way exist (a folder the run is yet to make is named as given below the last one
// that does), and its own name as it is, a link or not: where a file saved under that very name
// lands, as the 16 x 16 pictures are. Empty when no folder on the way exists.
QString placeOfName(const QString &path)
{
    QString folder = folderOf(path);
    QString below = QLatin1Char('/') + nameOf(path);
    for (;;) {
        if (char *real = ::realpath(QFile::encodeName(folder).constData(), nullptr)) {
            QString place = QFile::decodeName(real);
            std::free(real);
            return (place == QLatin1String("/") ? QString() : place) + below;
        }
        if (errno != ENOENT || nameOf(folder).isEmpty() || folder == QLatin1String("."))
            return {};
        below.prepend(QLatin1Char('/') + nameOf(folder));
        folder = folderOf(folder);
    }
}

// Where a write to path lands: placeOfName of the end of its chain of links; empty when the chain
// cannot be followed.
QString landingPlace(const QString &path)
{
    QByteArray target;
    struct stat status;
    try {
        digitprep::resolveWriteTarget(path, target, status);
    } catch (const digitprep::Error &) {
        return {};
    }
    return placeOfName(QFile::decodeName(target));
}

// Why nothing can be created in folder, as the reason of a "cannot write" message, or an empty
// string: it must be a folder the process may create files in, or one the run makes (among
// made, by landing place) in such a folder.
QString folderProblem(const QString &folder, const QSet<QString> &made)
{
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return QStringLiteral("the folder %1 cannot be looked at (%2)")
                .arg(folder, digitprep::systemReason(error));
        if (made.contains(landingPlace(folder)))
            return folderProblem(folderOf(folder), {});
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    }
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    // The effective ids decide, as they do for the write; a read-only file system or an
    // immutable folder refuses root too.
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("the folder %1 cannot be written (%2)")
            .arg(folder, digitprep::systemReason(errno));
    return {};
}

// Why path cannot be written, as "cannot write PATH: REASON", or an empty string: its folder must
// pass folderProblem, and path itself be no folder.
QString writeProblem(const QString &path, const QSet<QString> &made)
{
    const auto problem = [&path](const QString &reason) {
        return digitprep::writeError(path, reason).message();
    };
    if (nameOf(path).isEmpty())
        return problem(QStringLiteral("it names a folder, not a file"));
    QByteArray target;
    struct stat status;
    bool exists = false;
    try {
        exists = digitprep::resolveWriteTarget(path, target, status);
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    if (exists && S_ISDIR(status.st_mode))
        return problem(QStringLiteral("it is a folder"));
    // A device or FIFO is refused by the write too, but only once the run is over.
    if (exists && !S_ISREG(status.st_mode))
        return problem(QStringLiteral("not a regular file"));
    const QString reason = folderProblem(folderOf(QFile::decodeName(target)), made);
    return reason.isEmpty() ? QString() : problem(reason);
}

// "16 x 16", or the side of the run's pictures when the grid is another.
QString pictureSize(const digitprep::RunList &list)
{
    return QStringLiteral("%1 x %1").arg(list.pictures().cells);
}

QString described(const PlannedOutput &output)
{
    return output.option.isEmpty() ? QStringLiteral("the data file ") + output.path
                                   : output.option + QLatin1Char(' ') + output.path;
}

OutputCheck clash(const QString &problem)
{
    return {OutputCheck::Outcome::Clash, problem};
}

// The first of dataFile (when named on the command line) and outputs that cannot be written, as
// writeProblem says, or an empty string; foldersMade as for checkOutputs.
QString unwritableOutput(const PlannedOutput &dataFile, const QList<PlannedOutput> &outputs,
                         const QStringList &foldersMade)
{
    // The data file's folder is locked before the run makes any.
    if (!dataFile.option.isEmpty())
        if (const QString problem = writeProblem(dataFile.path, {}); !problem.isEmpty())
            return problem;
    QSet<QString> made;
    for (const QString &folder : foldersMade)
        made.insert(landingPlace(folder));
    for (const PlannedOutput &output : outputs)
        if (const QString problem = writeProblem(output.path, made); !problem.isEmpty())
            return problem;
    return {};
}

// Whether place, a landing place, is folder or lies below it.
bool isWithin(const QString &place, const QString &folder)
{
    return !folder.isEmpty() && place.startsWith(folder)
           && (place.size() == folder.size() || place.at(folder.size()) == QLatin1Char('/'));
}

// The first bitmap of list that is a symbolic link to a file the run writes: one of all (each
// by its landing place in byPlace) or a picture of the run. The run would read that file
// while it writes it, at a moment that moves with the number of jobs. Each bitmap's name is
// looked at once without following it; only links are followed. Returns the problem, or an
// empty string.
QString linkedInputProblem(const digitprep::RunList &list, const QHash<QString, qsizetype> &byPlace,
                           const QList<PlannedOutput> &all)
{
    QHash<QString, QString> linked; // where a link among the bitmaps leads, and that bitmap
    for (qint64 index = 0; index < list.size(); ++index) {
        const digitprep::RunItem item = list.at(index);
        struct stat status;
        if (!item.passedOver.isEmpty() || !item.refusal.isEmpty()
            || ::lstat(QFile::encodeName(item.source).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            continue;
        const QString place = landingPlace(item.source);
        if (const auto output = byPlace.constFind(place); output != byPlace.cend())
            return QStringLiteral("the input %1 is a link to %2, which the run writes")
                .arg(item.source, described(all[*output]));
        if (!place.isEmpty())
            linked.insert(place, item.source);
    }
    if (linked.isEmpty())
        return {};
    const auto leadsToPicture = [&list](const QString &input, const QString &picture) {
        return QStringLiteral("the input %1 is a link to the %2 picture %3, which the run writes")
            .arg(input, pictureSize(list), picture);
    };
    // A numbered picture is named only once its sample is written: every name one may get counts.
    QSet<QString> linkedNames;
    for (auto it = linked.cbegin(); it != linked.cend(); ++it) {
        const QString name = nameOf(it.key());
        const QString numbered = list.numberedPicturePath(name);
        if (!numbered.isEmpty() && placeOfName(numbered) == it.key())
            return leadsToPicture(*it, numbered);
        linkedNames.insert(name);
    }
    for (qint64 index = 0; index < list.size(); ++index) {
        const digitprep::RunItem item = list.at(index);
        if (item.picture.isEmpty() || !linkedNames.contains(nameOf(item.picture)))
            continue;
        if (const auto input = linked.constFind(placeOfName(item.picture)); input != linked.cend())
            return leadsToPicture(*input, item.picture);
    }
    return {};
}

} // namespace

QString classFolderHolding(const QString &path, const QStringList &classFolders)
{
    if (classFolders.isEmpty())
        return {};
    const QString place = landingPlace(path);
    if (place.isEmpty())
        return {};
    for (const QString &classFolder : classFolders)
        if (isWithin(place, landingPlace(classFolder)))
            return classFolder;
    return {};
}

OutputCheck checkOutputs(const PlannedOutput &dataFile, const QList<PlannedOutput> &outputs,
                         const digitprep::RunList &list, const QStringList &folderLists,
                         const QStringList &foldersMade, const QStringList &classFolders)
{
    QList<PlannedOutput> all{dataFile};
    all += outputs;
    for (const PlannedOutput &output : all)
        if (const QString classFolder = classFolderHolding(output.path, classFolders); !classFolder.isEmpty())
            return clash(QStringLiteral("%1 would be written into the class folder %2")
                             .arg(described(output), classFolder));
    if (const QString problem = unwritableOutput(dataFile, outputs, foldersMade); !problem.isEmpty())
        return {OutputCheck::Outcome::Unwritable, problem};

    // Each output by the name it lands as; a name met twice is one file written twice.
    QHash<QString, qsizetype> byPlace;
    QSet<QString> names;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString place = landingPlace(all[i].path);
        if (place.isEmpty())
            continue;
        if (const auto earlier = byPlace.constFind(place); earlier != byPlace.cend()) {
            const PlannedOutput &first = all[*earlier];
            if (first.option.isEmpty())
                return clash(QStringLiteral("%1 would replace %2").arg(described(all[i]), described(first)));
            return clash(
                QStringLiteral("%1 and %2 name the same file").arg(described(first), described(all[i])));
        }
        byPlace.insert(place, i);
        // An input named as the output was given, a link to the file it lands in among them.
        names.insert(nameOf(place));
        names.insert(nameOf(all[i].path));
    }

    // The inputs: most names differ from every output's, and only those that match are resolved.
    const auto sameAs = [&](const QString &path,
                            QString (*place)(const QString &) = landingPlace) -> const PlannedOutput * {
        if (!names.contains(nameOf(path)))
            return nullptr;
        const auto placed = byPlace.constFind(place(path));
        return placed == byPlace.cend() ? nullptr : &all[*placed];
    };
    for (const QString &folderList : folderLists)
        if (const PlannedOutput *output = sameAs(folderList))
            return clash(
                QStringLiteral("%1 would replace the folder list %2").arg(described(*output), folderList));
    // A numbered picture is named only once its sample is written: every name one may get is taken.
    for (const QString &name : std::as_const(names)) {
        const QString picture = list.numberedPicturePath(name);
        if (!picture.isEmpty())
            if (const PlannedOutput *output = sameAs(picture, placeOfName))
                return clash(QStringLiteral("%1 would replace the %2 picture %3")
                                 .arg(described(*output), pictureSize(list), picture));
    }
    // A bitmap's name ends with the input suffix and a 16 x 16 file's with ".bmp": when no output
    // name does, which is the usual case, no item can clash and none need be built.
    const auto couldBeAnItems = [&list](const QString &name) {
        return list.mayRead(name) || name.endsWith(QLatin1String(".bmp"));
    };
    const qint64 items = std::any_of(names.cbegin(), names.cend(), couldBeAnItems) ? list.size() : 0;
    for (qint64 index = 0; index < items; ++index) {
        const digitprep::RunItem item = list.at(index);
        if (const PlannedOutput *output = sameAs(item.source))
            return clash(
                QStringLiteral("%1 would replace the input %2").arg(described(*output), item.source));
        if (!item.picture.isEmpty())
            // Saved under its own name, never through a link there.
            if (const PlannedOutput *output = sameAs(item.picture, placeOfName))
                return clash(QStringLiteral("%1 would replace the %2 picture %3")
                                 .arg(described(*output), pictureSize(list), item.picture));
    }
    if (const QString problem = linkedInputProblem(list, byPlace, all); !problem.isEmpty())
        return clash(problem);
    return {};
}
