#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

namespace digitprep {

class SecondCopyRemovedOnStop;
class WrittenFiles;

// The data file of a run, grown by one line at a time at a cost in proportion to the line.
//
// Two copies of it are kept side by side: the file at path and a second one, beside the file a
// write to path lands in (see resolveWriteTarget), that lacks only the last line. A new line is
// appended to the second copy, which then swaps names with the first in one rename
// (RENAME_EXCHANGE; where the file system cannot, with a spare link and two renames). So the name
// always holds every line appended so far, each whole, even when
// the process is killed in the middle of a write; and no version is rewritten, released or
// flushed during the run, which on a file system that discards every freed block would cost more
// than the write itself. The second copy is removed when the appender goes, and also when a stop
// signal (Ctrl-C, kill, a closed terminal and the like) ends the process; only a crash or SIGKILL
// leaves it behind.
//
// Every other program is expected to leave the file alone meanwhile: one that replaces or
// removes it ends the run with an error rather than have its file swapped away.
class DataFileAppender
{
public:
    // Touches nothing yet. The files it writes are noted in written.
    DataFileAppender(const QString &path, WrittenFiles &written);
    ~DataFileAppender();

    DataFileAppender(const DataFileAppender &) = delete;
    DataFileAppender &operator=(const DataFileAppender &) = delete;

    // Until the first line is appended: reads the lines of a file at path, if there is one (one a
    // run could not delete), so that they stay in front of the new ones, rewritten with CR LF line
    // ends. Does nothing afterwards. Throws Error "cannot read PATH: REASON".
    void takeOverExisting();

    // Appends line and CR LF. The first line creates the file (replacing one that is there, with
    // its permissions); the file is left whole when the call fails. Throws Error
    // "cannot write PATH: REASON".
    void append(const QString &line);

private:
    void start(const QStringList &lines);
    // Checks that the file at the target is still the first copy, then swaps the copies' names.
    void exchange();
    void swapWithoutExchange();

    QString path_;
    WrittenFiles &written_;
    QStringList existing_;
    QByteArray target_;       // where the name path leads to
    QByteArray secondName_;   // the second copy's name, beside target_
    int firstFd_ = -1;        // the copy named target_, holding every line
    int secondFd_ = -1;       // the other one, lacking behind_
    dev_t firstDevice_ = 0;
    ino_t firstInode_ = 0;
    dev_t secondDevice_ = 0;
    ino_t secondInode_ = 0;
    QByteArray behind_;
    std::unique_ptr<SecondCopyRemovedOnStop> stopRemoval_;
};

} // namespace digitprep
