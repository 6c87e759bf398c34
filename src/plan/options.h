#pragma once

#include "run/inputsuffixes.h"
#include "run/samplegroups.h"
#include "run/runsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks for. Parsing looks at nothing but the arguments, so --help and
// --version answer before Qt is set up, and a folder list is only named here, read later.
struct Options
{
    enum class Action { Run, Help, Version, BadUsage };

    // One image folder given on the command line, a file (--folders-from) listing folders, or the
    // root of class folders (--class-folders).
    struct FolderSource
    {
        QString name;
        bool isList = false;
        bool isClassRoot = false;
    };

    Action action = Action::Run;
    bool showGrids = false;
    bool quiet = false;
    // Worker threads for the per-digit work; 0 means one per processor the process may use.
    int jobs = 0;
    // --ink-threshold, -o and --keep-going; inkThresholdGiven also has --show print the level used
    // for each digit, 255 included.
    digitprep::RunSettings settings;
    bool inkThresholdGiven = false;
    // --input-suffix; none for each kind of folder's own default (see digitprep::RunList).
    std::optional<digitprep::InputSuffixes> inputSuffixes;
    // --group and --test-share; the held-out file, --test-output, is settings.testDataFile.
    digitprep::SampleGroups groups;
    bool groupGiven = false;
    bool testShareGiven = false;
    // --sheet: where the picture of the whole data set goes; empty for none.
    QString sheetPath;
    // --manifest: where the table of the bitmaps looked at goes; empty for none.
    QString manifestPath;
    // --npy: the prefix of the two NumPy files; empty for none.
    QString npyPrefix;
    // --flags: the samples' flags in the manifest and on the sheet, the set's health at the end.
    bool flags = false;
    // --report: where the page of what is in the data set goes (flags implied); empty for none.
    QString reportPath;
    // --pictures-to: the folder the 16 x 16 files go to, numbered; empty for beside the bitmaps.
    QString picturesFolder;
    // --no-pictures: no 16 x 16 files at all.
    bool noPictures = false;
    // The image folders, folder lists and class-folder roots in the order given; none means the
    // folder beside the program.
    QList<FolderSource> folders;
    // --shard I/N: run only part I of the N consecutive parts of the whole run list; parts 0 for
    // a run of the whole list.
    int shardPart = 0;
    int shards = 0;
    // --join: the positional arguments are the data files of the parts to join, not folders.
    bool join = false;
    QStringList joinParts;
    // The options given, in order, by their long names, with their values: for the checks that
    // look at them together, and for what a part of a sharded run records of its options.
    struct Given
    {
        QString name;
        QString value;
    };
    QList<Given> given;
    // For BadUsage: what was wrong, for example "unknown option '--foo'".
    QString problem;
};

// Reads argv[1..argc-1]. "--" ends the options, so a folder may start with "-".
Options parseOptions(int argc, char *argv[]);
// The same for arguments held as text, without the program's name before them (the window's
// settings, say); each is taken as the file name it encodes to.
Options parseArguments(const QStringList &arguments);

// Whether argument, taken as a file name, decodes to text that encodes back to the same bytes,
// with the text in decoded. Qt holds paths as Unicode text: bytes that are not UTF-8 would be
// replaced, and the file or folder could not be opened as given.
bool decodedExactly(const QByteArray &argument, QString &decoded);

// The text --help prints.
extern const char kUsageText[];
