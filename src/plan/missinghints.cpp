#include "plan/missinghints.h"

#include "base/counted.h"
#include "run/runlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

// The suffixes of the formats the run reads, in any mix of cases, are what a folder of digits
// is likely to hold instead; a bitmap may also be named .dib.
bool isImageSuffix(const QString &suffix)
{
    static const digitprep::InputSuffixes readable = digitprep::InputSuffixes::any();
    return (suffix.startsWith(QLatin1Char('.')) && readable.matches(QFile::encodeName(suffix)))
           || suffix.compare(QLatin1String(".dib"), Qt::CaseInsensitive) == 0;
}

// The names, all a digit and one suffix, in their order; three or more consecutive digits are
// given as their first and last: "0.png to 4.png, 7.png".
QString listed(const QStringList &names)
{
    QStringList parts;
    for (qsizetype first = 0; first < names.size();) {
        qsizetype last = first;
        while (last + 1 < names.size() && names[last + 1][0].unicode() == names[last][0].unicode() + 1)
            ++last;
        if (last - first >= 2) {
            parts.append(names[first] + QStringLiteral(" to ") + names[last]);
        } else {
            for (qsizetype i = first; i <= last; ++i)
                parts.append(names[i]);
        }
        first = last + 1;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QStringList missingBitmapHints(const QString &folder, const QStringList &missingNames, bool someFound)
{
    // The run's paths are folder + "/" + name, so the empty folder is the root.
    const QString shownFolder = folder.isEmpty() ? QStringLiteral("/") : folder;
    const QFileInfo info(shownFolder);
    if (!info.exists())
        return {shownFolder + QStringLiteral(": no such folder")};
    if (!info.isDir())
        return {shownFolder + QStringLiteral(": not a folder")};

    // For each other suffix found, the names found with it and the names they stand in for. A
    // name is a digit and its suffix, so another spelling of it starts with the same digit.
    struct Alternative
    {
        QStringList found;
        QStringList lookedFor;
    };
    std::map<QByteArray, Alternative> alternatives; // keyed by the suffix's bytes, for their order
    const QStringList entries =
        QDir(shownFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &missing : missingNames) {
        // A suffix holding a separator looks in a folder below; that is not guessed at.
        if (missing.size() < 2 || missing.contains(QLatin1Char('/')))
            continue;
        const QString wanted = missing.mid(1);
        for (const QString &entry : entries) {
            if (entry == missing || entry.size() < 2 || entry[0] != missing[0])
                continue;
            const QString suffix = entry.mid(1);
            if (suffix.compare(wanted, Qt::CaseInsensitive) != 0 && !isImageSuffix(suffix))
                continue;
            Alternative &alternative = alternatives[QFile::encodeName(suffix)];
            alternative.found.append(entry);
            alternative.lookedFor.append(missing);
        }
    }

    QStringList hints;
    for (const auto &[suffixBytes, alternative] : alternatives) {
        const QString suffix = QFile::decodeName(suffixBytes);
        const bool one = alternative.found.size() == 1;
        const QString remedy =
            someFound
                ? (one ? QStringLiteral("rename it to read it") : QStringLiteral("rename them to read them"))
                : QStringLiteral("--input-suffix %1 reads %2")
                      .arg(suffix, one ? QStringLiteral("it") : QStringLiteral("them"));
        hints.append(QStringLiteral("%1 has %2 in place of %3; %4")
                         .arg(shownFolder, listed(alternative.found), listed(alternative.lookedFor), remedy));
    }
    return hints;
}

QString emptyClassTreeProblem(const QString &root, const digitprep::InputSuffixes &suffixes)
{
    std::map<QByteArray, int> counts; // other image suffixes by their bytes, for their order
    for (int digit = 0; digit <= 9; ++digit) {
        const QStringList entries =
            QDir(digitprep::classFolderPath(root, digit)).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && isImageSuffix(entry.mid(dot)) && !suffixes.matches(QFile::encodeName(entry)))
                ++counts[QFile::encodeName(entry.mid(dot))];
        }
    }
    QString problem = QStringLiteral("%1 holds no file ending in %2 in %3 to %4")
                          .arg(root, suffixes.described(), digitprep::classFolderPath(root, 0),
                               digitprep::classFolderPath(root, 9));
    const auto most = std::max_element(counts.cbegin(), counts.cend(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    if (most != counts.cend()) {
        const QString other = QFile::decodeName(most->first);
        problem += QStringLiteral("; %1 in %2: --input-suffix %2 reads %3")
                       .arg(digitprep::counted(most->second, "ends", "end"), other,
                            most->second == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    return problem;
}
