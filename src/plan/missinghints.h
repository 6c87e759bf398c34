#pragma once

#include "run/inputsuffixes.h"

#include <QString>
#include <QStringList>

// What most often makes every bitmap of a folder missing is a mistake in the command, not in the
// data: a folder name mistyped, pictures stored as PNG, a camera's 0.JPG. Once a folder is done
// and some of its bitmaps were missing, this looks at the folder and says what it found.
//
// folder is the folder as the run was given it, missingNames the names looked for in it and not
// found ("3.bmp"), in run order; someFound tells whether any other bitmap of the folder was read,
// in which case a different --input-suffix would lose those, and renaming is suggested instead.
// Returns the hints, each a line without the program's name: "DIR: no such folder", "DIR: not a
// folder", "DIR has 0.png to 9.png in place of 0.bmp to 9.bmp; --input-suffix .png reads them" or
// "DIR has 3.BMP in place of 3.bmp; rename it to read it". None when the folder holds nothing of
// the kind; a line per other suffix found, in the order of the suffixes' bytes, so the hints are
// the same on every run.
QStringList missingBitmapHints(const QString &folder, const QStringList &missingNames, bool someFound);

// A class tree (ROOT/0 to ROOT/9) in which no file ends with the suffixes is most likely one of
// PNGs read with --input-suffix .bmp, or the wrong folder. Returns why it gives nothing, a line
// without the program's name: "ROOT holds no file ending in .bmp in ROOT/0 to ROOT/9", and what
// it holds instead, "...; 10 end in .png: --input-suffix .png reads them" for the most common
// other image suffix (the first by bytes among equals).
QString emptyClassTreeProblem(const QString &root, const digitprep::InputSuffixes &suffixes);
