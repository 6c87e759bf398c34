#pragma once

#include "plan/options.h"
#include "sample/digitsample.h"

#include <QString>

#include <optional>

// What the window's command line asks for. It is read before Qt is set up, so --help, --version
// and a bad argument are answered without a display.
struct WindowOptions
{
    enum class Action { Open, Help, Version, BadUsage };

    Action action = Action::Open;
    // --ink-threshold, for every run of "Begin".
    digitprep::SampleSettings settings;
    // FOLDER, for the directory field in place of the default, as it was given.
    std::optional<QString> folder;
    // --data-set: the data-set window, its settings read from the rest as digitprep-batch reads
    // its options (batch); the folder and settings above are then unused.
    bool dataSet = false;
    Options batch;
    // For BadUsage: what was wrong, for example "unknown option '--foo'".
    QString problem;
};

// Reads argv[1..argc-1]: the window's own options, one folder (after "--" too when its name
// begins with "-") and Qt's options (-platform NAME, -style NAME, -reverse, ...), which are passed
// over here and taken by the application object. Anything else, a second folder included, is bad
// usage. With "--data-set" among the options, the rest is read as digitprep-batch's command line
// (but --shard and --join, which are bad usage there).
WindowOptions parseWindowOptions(int argc, char *argv[]);

// The text --help prints.
extern const char kWindowUsageText[];
