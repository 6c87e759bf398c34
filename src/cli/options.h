#pragma once

#include "sample/inkthreshold.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks for. Parsing looks at nothing but the arguments, so --help and
// --version answer before Qt is set up, and a folder list is only named here, read later.
struct Options
{
    enum class Action { Run, Help, Version, BadUsage };

    // One image folder given on the command line, or a file (--folders-from) listing folders.
    struct FolderSource
    {
        QString name;
        bool isList = false;
    };

    Action action = Action::Run;
    bool showGrids = false;
    bool quiet = false;
    // Worker threads for the per-digit work; 0 means one per processor the process may use.
    int jobs = 0;
    // --ink-threshold; inkThresholdGiven also has --show print the level used for each digit.
    digitprep::InkThreshold inkThreshold;
    bool inkThresholdGiven = false;
    // --input-suffix: digit d is read from IMAGE_DIR/d + inputSuffix.
    QString inputSuffix = QStringLiteral(".bmp");
    // --sheet: where the picture of the whole data set goes; empty for none.
    QString sheetPath;
    // The image folders and folder lists in the order given; none means the folder beside the
    // program.
    QList<FolderSource> folders;
    // For BadUsage: what was wrong, for example "unknown option '--foo'".
    QString problem;
};

// Reads argv[1..argc-1]. "--" ends the options, so a folder may start with "-".
Options parseOptions(int argc, char *argv[]);

// The text --help prints.
extern const char kUsageText[];
