#pragma once

#include "sample/digitsample.h"

#include <QByteArray>
#include <QString>

namespace digitprep {

class WrittenFiles;

// The settings file beside a manifest: FILE.csv gives FILE.settings.json (a name without ".csv"
// gets ".settings.json" added).
QString dataSetSettingsPath(const QString &manifestPath);

// What shaped every sample of a data set, as a small JSON object, so that the set says how it was
// made: the program and its version, the grid's side, whether its fields are grey shares or 0/1,
// whether it was normalised (and the side of the box, in cells), the ink threshold of the bounds
// (a level or "auto") and the binarisation level. Ends with a line end.
QByteArray dataSetSettingsText(const QString &program, const SampleSettings &settings);

// Replaces path with dataSetSettingsText (output/filereplace.h). Throws Error "cannot write PATH:
// REASON".
void saveDataSetSettings(const QString &path, const QString &program, const SampleSettings &settings,
                         WrittenFiles &written);

} // namespace digitprep
