#pragma once

#include "run/runlist.h"

#include <QList>
#include <QString>
#include <QStringList>

// The checks made on a run's outputs before it starts, so that a slip in a name costs nothing:
// an output whose folder is missing or cannot be written would otherwise fail only once the run
// is over, and one named like the data file, an input or another output would replace it.

// A file the run is asked to write: the data file, or an output named on the command line.
struct PlannedOutput
{
    // How the command line named it, for messages: "--sheet", "-o"; empty for the data file at
    // its default place, whose folder is not checked (the run reports what goes wrong there as
    // it always has).
    QString option;
    QString path;
};

struct OutputCheck
{
    enum class Outcome {
        Usable,
        // The output's folder does not exist or cannot be written, or the output is a folder, a
        // device or a FIFO: "cannot write PATH: REASON". The run would fail as it ends; exit
        // status 1.
        Unwritable,
        // The command line names one file twice, or an output where the run reads: "--sheet
        // test.data would replace the data file test.data", "--sheet DIR/3.bmp would replace the
        // input DIR/3.bmp", "--sheet a and --manifest a name the same file", "-o ROOT/3/x.bmp
        // would be written into the class folder ROOT/3". Bad usage; exit status 2.
        Clash,
    };
    Outcome outcome = Outcome::Usable;
    QString problem;
};

// Checks the data file and outputs of a run over list, in the order given, and returns the first
// problem found. folderLists are the files the folders were listed in ("-" for standard input is
// none): they are inputs too, and a run that replaced one would leave the user without it.
// foldersMade are the folders the run makes before it writes its outputs (the
// folder of the 16 x 16 files): an output may go into one of them once its own folder can be
// written. Names are compared as the writes would resolve them (through links, ".." and doubled
// separators), so two spellings of one file are the same file, whether it exists or not. The
// inputs are every item's bitmap and 16 x 16 file; an output is compared with them by name first,
// so a run over many folders costs one look at each item's name, and one lstat of its bitmap: a
// bitmap that is a link to a file the run writes (an output or a 16 x 16 file) is a clash too, as
// the run would read it while writing it. classFolders are the run's class
// folders (ROOT/0 to ROOT/9 of each tree): nothing may be written anywhere inside one, since every
// file there is an input of this run or the next; this is checked first.
OutputCheck checkOutputs(const PlannedOutput &dataFile, const QList<PlannedOutput> &outputs,
                         const digitprep::RunList &list, const QStringList &folderLists = {},
                         const QStringList &foldersMade = {}, const QStringList &classFolders = {});

// The class folder among classFolders that a write to path would land in, the folder itself or
// anything below it, as the write would resolve path (through links, ".." and doubled
// separators); empty when there is none.
QString classFolderHolding(const QString &path, const QStringList &classFolders);
