#pragma once

#include <QString>
#include <QStringList>

// What `digitprep-batch --join` is asked: the parts' data files, in any order, and where the
// joined files go (empty for those not wanted).
struct JoinRequest
{
    QStringList parts;
    QString dataFile;
    QString manifest;
    QString npyPrefix;
    QString testOutput;
};

// Joins the parts of a sharded run into the files one run over the whole list writes: the data
// files (and test files) concatenated in part order, the manifests renumbered as one run numbers
// its rows, the NumPy arrays as one array each. First checks, from each part's record, that the
// parts come from one list and one set of options, that none is missing or repeated, that each
// finished and none failed, and that each asked-for file was written by every part; otherwise it
// writes nothing and says why on standard error. Every output is made under a temporary name and
// all are renamed into place only once all are whole. Returns the exit status: the worst of the
// parts' (3 when bitmaps were missing or left out, else 0), or 1 when the join was refused or a
// file could not be read or written.
int runJoin(const JoinRequest &request);
