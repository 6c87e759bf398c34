#pragma once

#include "base/saveguard.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace digitprep {

class WrittenFiles;

// A file written a piece at a time as a run goes, and put in place whole at its end, so that a
// table of a million rows costs the memory of one buffer. The bytes go to a temporary file beside
// the file a write to path lands in, made and later renamed as replaceFile (output/filereplace.h)
// makes and renames its own, with the same following of links, the same refusals and the same
// permissions. Until commit() the file at path is left as it is; an object that goes without a
// commit, a failed commit and a stop signal (under the process policy) leave no temporary file
// behind; only a crash or SIGKILL can.
class StreamedFile
{
public:
    // Makes the temporary file. Throws Error "cannot write PATH: REASON".
    StreamedFile(const QString &path, WrittenFiles &written);
    // Removes the temporary file unless it was committed.
    ~StreamedFile();

    StreamedFile(const StreamedFile &) = delete;
    StreamedFile &operator=(const StreamedFile &) = delete;

    // Adds bytes at the end. A write that fails (a full disk, the file size limit) does not end
    // the run that feeds the file: the first failure is kept, later bytes are dropped, and
    // commit() reports it.
    void append(const QByteArray &bytes);

    // Writes bytes over the file's first bytes, which must have been appended: a header whose
    // counts are known only at the end, of the same length as the one it replaces.
    void overwriteStart(const QByteArray &bytes) { overwrite(0, bytes); }
    // The same from offset on: bytes appended earlier that have changed since, of the same length.
    // A failure is kept as append() keeps it.
    void overwrite(qint64 offset, const QByteArray &bytes);

    // Up to size of the bytes appended so far, from offset on; fewer at the end, none past it: for
    // a table whose rows are completed only once all of them are in. Throws Error "cannot write
    // PATH: REASON" once a write or the read failed.
    QByteArray readBack(qint64 offset, qsizetype size);

    // Puts the file in place of path, whole. Throws Error "cannot write PATH: REASON", its
    // temporary file then removed (or REASON going on "; its temporary file TEMP could not be
    // removed (REASON)").
    void commit();

private:
    // Writes the buffered bytes out, keeping the first failure.
    void writeBuffer();
    // Keeps errno as the first failure, if there was none.
    void noteFailure();

    const QString path_;
    WrittenFiles &written_;
    QByteArray target_;    // where a write to path lands
    QByteArray temporary_; // the temporary file beside it
    int fd_ = -1;          // on the temporary file until commit()
    bool exists_ = false;  // whether a file was at target_ as the stream began
    struct stat existing_ = {};
    QByteArray buffer_;
    int error_ = 0; // errno of the first failed write
    RemovedOnStop onStop_;
};

} // namespace digitprep
