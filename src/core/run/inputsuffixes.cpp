/*
 * Decides by its ending whether a file name is an input, and builds the names a digit's file may
 * have. The suffixes are held twice, as text for names and messages and as encoded bytes for
 * matching directory entries, and the private constructor fills both. The any_ flag widens
 * matches, digitNames and described beyond the suffixes as written.
 */
#include "run/inputsuffixes.h"

#include <QFile>

#include <cstring>

namespace digitprep {

namespace {

const QStringList &readerSuffixes()
{
    static const QStringList suffixes{QStringLiteral(".bmp"), QStringLiteral(".png"),
                                      QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                      QStringLiteral(".tif"), QStringLiteral(".tiff")};
    return suffixes;
}

// "a", "a or b", "a, b or c".
QString listedWithOr(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.last();
}

} // namespace

InputSuffixes::InputSuffixes() : InputSuffixes({QStringLiteral(".bmp")}, false) {}

InputSuffixes::InputSuffixes(const QStringList &suffixes, bool any) : suffixes_(suffixes), any_(any)
{
    for (const QString &suffix : suffixes_)
        encoded_.append(QFile::encodeName(suffix));
}

InputSuffixes InputSuffixes::any()
{
    return InputSuffixes(readerSuffixes(), true);
}

std::optional<InputSuffixes> InputSuffixes::parse(const QString &text, QString &problem)
{
    if (text == QLatin1String("any"))
        return any();
    const QStringList suffixes = text.split(QLatin1Char(','));
    for (const QString &suffix : suffixes) {
        // Catches ".png,,.jpg" and a trailing comma. An empty text splits into a single empty
        // suffix, which the next test refuses with .png as its example.
        if (suffix.isEmpty() && suffixes.size() > 1) {
            problem = QStringLiteral("the input suffixes '%1' hold an empty one").arg(text);
            return std::nullopt;
        }
        // The suffix follows the digit as it is, so "png" would look for 0png.
        if (!suffix.startsWith(QLatin1Char('.'))) {
            // Both values go in with one call of arg, so a '%2' within the given suffix is not
            // taken for a marker.
            problem = QStringLiteral("the input suffix must start with '.', as in '%1', not '%2'")
                          .arg(suffix.isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + suffix, suffix);
            return std::nullopt;
        }
        if (suffix.contains(QLatin1Char('/'))) {
            problem = QStringLiteral("the input suffix '%1' holds a '/'").arg(suffix);
            return std::nullopt;
        }
    }
    return InputSuffixes(suffixes, false);
}

bool InputSuffixes::matches(const QByteArray &name) const
{
    for (const QByteArray &suffix : encoded_) {
        // Keeps end from pointing before the start of a shorter name.
        if (name.size() < suffix.size())
            continue;
        const char *end = name.constData() + name.size() - suffix.size();
        // The readers' suffixes are ASCII, so a byte-wise comparison without case is exact.
        if (any_ ? qstrnicmp(end, suffix.constData(), std::size_t(suffix.size())) == 0
                 : std::memcmp(end, suffix.constData(), std::size_t(suffix.size())) == 0)
            return true;
    }
    return false;
}

QStringList InputSuffixes::digitNames(int digit) const
{
    const QString number = QString::number(digit);
    QStringList names;
    for (const QString &suffix : suffixes_)
        names.append(number + suffix);
    // For digit 3 this gives 3.bmp to 3.tiff, then 3.BMP to 3.TIFF. The order matters, as
    // RunList::digitSource takes the first name that exists.
    if (any_)
        for (const QString &suffix : suffixes_)
            names.append(number + suffix.toUpper());
    return names;
}

QString InputSuffixes::described() const
{
    if (any_)
        return QStringLiteral("an image suffix (%1, in any case)").arg(listedWithOr(suffixes_));
    return listedWithOr(suffixes_);
}

} // namespace digitprep
