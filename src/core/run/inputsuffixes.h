#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace digitprep {

// The endings that make a file name one of a run's inputs: one or more suffixes as given
// (".png,.jpg"), matched exactly, or every suffix the readers are made for, in any case ("any").
class InputSuffixes
{
public:
    // .bmp alone, what a folder's digits end with unless the run is told otherwise.
    InputSuffixes();

    // .bmp .png .jpg .jpeg .tif .tiff, in any mix of cases.
    static InputSuffixes any();

    // "any", or a comma list of suffixes, each starting with '.' and holding no '/' (it would
    // look into a folder below). Returns nothing for any other text, with why in problem.
    static std::optional<InputSuffixes> parse(const QString &text, QString &problem);

    // Whether the file name, as bytes, ends with one of the suffixes.
    bool matches(const QByteArray &name) const;

    // The names a digit's file may have in a folder, in the order they are tried: digit + each
    // suffix as given; for any, each suffix in lower case, then each in upper case.
    QStringList digitNames(int digit) const;

    // The suffixes as a message names them: ".png", ".png or .jpg", ".png, .jpg or .tif"; for
    // any, "an image suffix (.bmp, .png, .jpg, .jpeg, .tif or .tiff, in any case)".
    QString described() const;

private:
    InputSuffixes(const QStringList &suffixes, bool any);

    QStringList suffixes_;
    QList<QByteArray> encoded_; // the suffixes' bytes, for names listed from a folder
    bool any_ = false;
};

} // namespace digitprep
