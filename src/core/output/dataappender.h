#pragma once

#include "base/saveguard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

#include <sys/types.h>

namespace digitprep {

class WrittenFiles;

// The data file of a run, grown a batch of lines at a time at a cost in proportion to the lines.
//
// Two copies of it are kept side by side: the file at path and a second one, beside the file a
// write to path lands in (see resolveWriteTarget). Each new line is written to the second copy at
// once, so a write that fails is found at its line; every few milliseconds the second copy, which
// then holds every line, swaps names with the first in one rename (RENAME_EXCHANGE; where the file
// system cannot, with a spare link and two renames). So the name always holds whole lines, those
// of every batch swapped in, even when the process is killed in the middle of a write; and no
// version is rewritten, released or flushed during the run, which on a file system that discards
// every freed block would cost more than the write itself. The second copy is removed when the
// appender is closed or goes, and also when a stop signal (Ctrl-C, kill, a closed terminal and
// the like) ends the process, where the process policy is installed; only a crash or SIGKILL
// leaves it behind.
//
// Every other program is expected to leave the file alone meanwhile: one that replaces or
// removes it ends the run with an error rather than have its file swapped away.
class DataFileAppender
{
public:
    // Touches nothing yet. The files it writes are noted in written.
    DataFileAppender(const QString &path, WrittenFiles &written);
    // The lines not yet swapped in are swapped in, as far as that can be done, and the second copy
    // is removed.
    ~DataFileAppender();

    DataFileAppender(const DataFileAppender &) = delete;
    DataFileAppender &operator=(const DataFileAppender &) = delete;

    // Until the first line is appended: reads the lines of a file at path, if there is one (one a
    // run could not delete), so that they stay in front of the new ones, rewritten with CR LF line
    // ends. Does nothing afterwards. Throws Error "cannot read PATH: REASON".
    void takeOverExisting();

    // Appends line and CR LF. The first line creates the file (replacing one that is there, with
    // its permissions) and is in it on return; a later one takes the name with its batch, once the
    // batch is a few milliseconds old, or at swapIn() or close(). When the line cannot be written,
    // the lines before it are swapped in, the file is left whole, and Error "cannot write PATH:
    // REASON" is thrown.
    void append(const QString &line);

    // Swaps in the lines appended since the last swap, if there are any. Throws Error "cannot
    // write PATH: REASON".
    void swapIn();

    // swapIn(), then removes the second copy; nothing may be appended afterwards. Throws Error
    // "cannot write PATH: REASON".
    void close();

private:
    void start(const QStringList &lines);
    // Checks that the file at the target is still the first copy, then swaps the copies' names.
    void exchange();
    void swapWithoutExchange();
    void removeSecondCopy();

    QString path_;
    WrittenFiles &written_;
    QStringList existing_;
    QByteArray target_;     // where the name path leads to
    QByteArray secondName_; // the second copy's name, beside target_
    int firstFd_ = -1;      // the copy named target_, holding every line swapped in
    int secondFd_ = -1;     // the other one
    dev_t firstDevice_ = 0;
    ino_t firstInode_ = 0;
    dev_t secondDevice_ = 0;
    ino_t secondInode_ = 0;
    qint64 secondLength_ = 0; // bytes of whole lines in the second copy
    // The lines of the last batch, which the first copy holds and the second lacks; written to
    // the second with the next line.
    QByteArray behind_;
    // The lines the second copy holds and the first lacks: the batch being gathered.
    QByteArray batch_;
    std::chrono::steady_clock::time_point batchStarted_;
    RemovedOnStop secondCopyOnStop_;
};

} // namespace digitprep
