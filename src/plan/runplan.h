#pragma once

#include "plan/exitstatus.h"

#include "run/runlist.h"

#include <QString>
#include <QStringList>

struct Options;
class RunRecords;

// What a run is to do, worked out from the command line before anything is touched.
struct RunPlan
{
    // The bitmaps in run order, with where their 16 x 16 files go.
    digitprep::RunList list;
    // The files the folders were listed in ("-" for standard input is none): inputs too, which
    // the run must not replace.
    QStringList folderLists;
    // With --shard: what the parts of one sharded run share (keepShard); empty otherwise.
    QByteArray shardFingerprint;
};

// Why a command line is not run: its exit status and the message, which follows
// "digitprep-batch: " on standard error, or for bad usage is the usage problem.
struct PlanRefusal
{
    ExitStatus status = kSuccess;
    QString problem;

    bool refused() const { return status != kSuccess; }
};

// Makes the plan of options: the folders in the order given, lists read in their place and class
// folders listed, the 16 x 16 files placed, and the data file and records' outputs checked. A
// list or class folder that cannot be used, or an output that could not be written or would
// replace another file of the run, refuses the run.
PlanRefusal planRun(const Options &options, const RunRecords &records, RunPlan &plan);
