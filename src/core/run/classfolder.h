#pragma once

#include "run/inputsuffixes.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace digitprep {

// What an entry of a class folder is to the run.
enum class ClassEntry : quint8 {
    Bitmap,       // a file (or a link to one, or a link that leads nowhere) named as an input
    Hidden,       // a file whose name starts with a dot: .DS_Store, an AppleDouble ._x.png
    OtherName,    // a file whose name ends with none of the input suffixes: Thumbs.db, notes.txt
    Folder,       // a folder, whatever its name
    LinkToFolder, // a link to a folder
    // A FIFO, a device or a socket, whatever its name: refused unopened, since an open could wait
    // on a writer or rewind a tape.
    Fifo,
    Device,
    Socket,
    MissingFolder, // the class folder itself is not there
};

// The entries of one class folder, appended to the lists of a whole tree.
struct ClassEntries
{
    QByteArray names; // each name followed by a zero byte
    std::vector<qint64> starts;
    std::vector<ClassEntry> kinds;
};

// Appends every entry of folder but "." and ".." to entries, sorted by the bytes of the names,
// each with its kind. A folder that is not there gives one entry with an empty name, of kind
// MissingFolder. Throws Error "cannot read FOLDER: REASON", REASON the system's, for any other
// failure to list it.
void listClassFolder(const QString &folder, const InputSuffixes &suffixes, ClassEntries &entries);

// Whether the run passes over an entry of kind without reading it (passedOverBecause).
bool passesOver(ClassEntry kind);

// Why the run passes over an entry of kind without reading it, for the manifest: "its name starts
// with a dot", "its name does not end in .png", "a folder", "a link to a folder"; empty for an
// entry the run reads.
QString passedOverBecause(ClassEntry kind, const InputSuffixes &suffixes);

// Why an entry of kind cannot be read, found from the listing alone: "a FIFO, not a regular
// file"; empty for any other kind.
QString refusalOf(ClassEntry kind);

} // namespace digitprep
