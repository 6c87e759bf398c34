#pragma once

#include <QString>

namespace digitprep {

// The image directory both programs start with: the folder "images" beside the program (the
// sample digits of the build tree), else, for an installed program, the sample digits installed
// in its share folder; either of them through writableSampleFolder(), so a user who may not write
// there gets a copy of their own. Needs the application object.
QString defaultImageDirectory();

// The folder of sample digits a run of this user can use. A run saves its 16 x 16 pictures beside
// the bitmaps, so a folder the process may not write to (the sample digits installed for all
// users) is copied, its pictures only, to "images" in the user's data folder
// (QStandardPaths::AppDataLocation; both programs name their application "digitprep", so they
// share the copy). The copy is made the first time and made again whenever the installed files
// change; between, the user's changes to it stay. Returns folder itself when the process may
// write there, and also when no copy can be made (no data folder, a full disk): the run then
// reports why it cannot write there. Needs the application object.
QString writableSampleFolder(const QString &folder);

} // namespace digitprep
