#pragma once

#include <QString>
#include <QStringList>

// A list of image folders read from a file, one folder per line, each line used as given.
struct FolderList
{
    enum class Outcome { Read, Unreadable, BadLine };

    Outcome outcome = Outcome::Read;
    QStringList folders;
    // Unless Read: "cannot read FILE: REASON", or which line is bad and why ("line 4 of FILE is
    // empty", "... is not valid UTF-8").
    QString problem;
};

// Reads the list in the file at path, or standard input for "-". The last line may lack its line
// end; an empty line or one that is not valid UTF-8 makes the whole list bad.
FolderList readFolderList(const QString &path);
