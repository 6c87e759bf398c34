#pragma once

#include <QString>
#include <QStringList>

// A list of image folders read from a file, one folder per line, each line used as given but for
// its line end (LF or CR LF); a UTF-8 byte-order mark at the start of the file is skipped.
struct FolderList
{
    enum class Outcome { Read, Unreadable, BadLine };

    Outcome outcome = Outcome::Read;
    QStringList folders;
    // Unless Read: "cannot read FILE: REASON", or which line is bad and why ("line 4 of FILE is
    // empty", "... is longer than 65536 bytes", "... holds a NUL byte", "... is not valid UTF-8").
    QString problem;
};

// Reads the list in the file at path, or standard input for "-". The last line may lack its line
// end; an empty line, one over 65,536 bytes, one holding a NUL byte or one that is not valid UTF-8
// makes the whole list bad.
FolderList readFolderList(const QString &path);
