#pragma once

#include "sample/inkthreshold.h"

#include <QString>
#include <QStringList>

// What the command line asks for. Parsing looks at nothing but the arguments, so --help and
// --version answer before Qt is set up.
struct Options
{
    enum class Action { Run, Help, Version, BadUsage };

    Action action = Action::Run;
    bool showGrids = false;
    // --ink-threshold; inkThresholdGiven also has --show print the level used for each digit.
    digitprep::InkThreshold inkThreshold;
    bool inkThresholdGiven = false;
    // --input-suffix: digit d is read from IMAGE_DIR/d + inputSuffix.
    QString inputSuffix = QStringLiteral(".bmp");
    // --sheet: where the picture of the whole data set goes; empty for none.
    QString sheetPath;
    // The image folders in the order given; empty means the folder beside the program.
    QStringList directories;
    // For BadUsage: what was wrong, for example "unknown option '--foo'".
    QString problem;
};

// Reads argv[1..argc-1]. "--" ends the options, so a folder may start with "-".
Options parseOptions(int argc, char *argv[]);

// The text --help prints.
extern const char kUsageText[];
