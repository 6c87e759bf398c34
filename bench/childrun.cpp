/*
 * Runs programs through a small helper process and measures each one. The constructor forks the
 * helper, which loops in serve, reading requests from one pipe and answering on another. run packs
 * a command into length-prefixed words; in the helper, spawnAndWait takes them apart, starts the
 * program, waits for it and fills a Reply. Each request is answered before the next is read, so a
 * launcher's programs run one at a time. Closing the request pipe ends the helper.
 */
#include "childrun.h"

#include "stopwatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

namespace {

// A request is a word count and then the words: program, its arguments, the working directory
// and the error file, each as a length and its bytes. The reply is a Reply.
struct Reply
{
    int spawnError; // errno of posix_spawn, 0 when the child ran
    ChildResult result;
};

// Moves size bytes with ::read or ::write, going on after short and interrupted transfers.
// False when the other end has closed or the pipe fails.
template<typename Transfer, typename Byte>
bool transferAll(Transfer transfer, int fd, Byte *data, std::size_t size)
{
    // A write passes const void and a read plain void, and pointer arithmetic needs a char pointer
    // of the same constness.
    auto *bytes = static_cast<std::conditional_t<std::is_const_v<Byte>, const char, char> *>(data);
    while (size > 0) {
        const ssize_t done = transfer(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        // A read gives 0 once no writer is left, which counts as failure even if part of the data
        // has arrived.
        if (done <= 0)
            return false;
        bytes += done;
        size -= std::size_t(done);
    }
    return true;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    return transferAll(::write, fd, data, size);
}

bool readAll(int fd, void *data, std::size_t size)
{
    return transferAll(::read, fd, data, size);
}

double toSeconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

} // namespace

void readIoCounts(const char *path, std::int64_t &written, std::int64_t &cancelled)
{
    std::FILE *io = std::fopen(path, "r");
    if (!io)
        return;
    char name[64];
    long long value = 0;
    // The width 63 leaves room for the closing zero in name. The newline in the format skips the
    // line's end, so the next name starts at its first letter; a line of another shape ends the
    // loop.
    while (std::fscanf(io, "%63[^:]: %lld\n", name, &value) == 2) {
        if (std::strcmp(name, "write_bytes") == 0)
            written = value;
        else if (std::strcmp(name, "cancelled_write_bytes") == 0)
            cancelled = value;
    }
    std::fclose(io);
}

namespace {

// Spawns words[0] with the arguments words[1 .. n-3] in words[n-2], standard error to words[n-1].
Reply spawnAndWait(std::vector<std::string> &words)
{
    // Taking the last two words off the back leaves just the program and its arguments.
    const std::string errorPath = words.back();
    words.pop_back();
    const std::string directory = words.back();
    words.pop_back();
    // The pointers reach into the strings of words, which must not change before the spawn.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions run in the order added, so the directory changes first and a relative error file is
    // resolved inside it.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Reply reply{};
    Stopwatch watch;
    pid_t pid = 0;
    // posix_spawn returns its error number, and takes argv[0] as a path without searching PATH.
    reply.spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (reply.spawnError != 0)
        return reply;

    // The child's I/O counts can be read only while it has not been reaped: waited for once
    // without reaping, then for good.
    siginfo_t ended{};
    while (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // Taken before the /proc file is read, so that reading is not counted.
    const double seconds = watch.lap();
    std::int64_t written = 0;
    std::int64_t cancelled = 0;
    readIoCounts(("/proc/" + std::to_string(pid) + "/io").c_str(), written, cancelled);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone; getrusage would mix in children reaped earlier.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // The values must follow the field order of ChildResult. Linux gives ru_maxrss in units of
    // 1,024 bytes, so 2,000 becomes 2,048,000. A child killed by a signal gets exit code -1.
    reply.result = {seconds,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime),
                    std::int64_t(usage.ru_maxrss) * 1024,
                    std::int64_t(usage.ru_minflt),
                    written,
                    cancelled};
    return reply;
}

// The helper's whole life: answer requests until the benchmark closes its end.
[[noreturn]] void serve(int requests, int replies)
{
    for (;;) {
        std::uint32_t count = 0;
        // The pipe closing between requests is the normal end, status 0; a request cut short gives
        // 1. _exit skips the exit handlers and stdio buffers that the fork copied from the
        // benchmark.
        if (!readAll(requests, &count, sizeof count))
            _exit(0);
        std::vector<std::string> words(count);
        for (std::string &word : words) {
            std::uint32_t length = 0;
            if (!readAll(requests, &length, sizeof length))
                _exit(1);
            word.resize(length);
            if (!readAll(requests, word.data(), length))
                _exit(1);
        }
        const Reply reply = spawnAndWait(words);
        // Raw bytes will do, since both ends are the same program and a Reply holds numbers, not
        // pointers.
        if (!writeAll(replies, &reply, sizeof reply))
            _exit(1);
    }
}

} // namespace

ChildLauncher::ChildLauncher()
{
    int toHelper[2];
    int fromHelper[2];
    // Close-on-exec keeps the pipes out of the programs the helper starts.
    if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    helper_ = ::fork();
    if (helper_ < 0)
        throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    // The helper closes its copies of the benchmark's ends; holding the write end itself, it would
    // never see the requests end.
    if (helper_ == 0) {
        ::close(toHelper[1]);
        ::close(fromHelper[0]);
        serve(toHelper[0], fromHelper[1]);
    }
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    requests_ = toHelper[1];
    replies_ = fromHelper[0];
}

// The pipes close before the wait, because the helper leaves its loop only when the requests end;
// waiting first would block.
ChildLauncher::~ChildLauncher()
{
    ::close(requests_);
    ::close(replies_);
    int status = 0;
    while (::waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
    }
}

ChildResult ChildLauncher::run(const QString &program, const QStringList &arguments,
                               const QString &workingDirectory, const QString &errorFile)
{
    QStringList words{program};
    words << arguments << workingDirectory << errorFile;
    std::string request;
    const auto appendWord = [&request](std::uint32_t value) {
        request.append(reinterpret_cast<const char *>(&value), sizeof value);
    };
    // A program with two arguments makes five words, counting the directory and the error file.
    appendWord(std::uint32_t(words.size()));
    for (const QString &word : words) {
        const QByteArray bytes = word.toLocal8Bit();
        appendWord(std::uint32_t(bytes.size()));
        request.append(bytes.constData(), std::size_t(bytes.size()));
    }

    Reply reply{};
    if (!writeAll(requests_, request.data(), request.size()) || !readAll(replies_, &reply, sizeof reply))
        throw std::runtime_error("the process launcher has gone");
    // Only a failed start throws here. A program that ran and failed is returned with its exit
    // code for the caller to check.
    if (reply.spawnError != 0)
        throw std::runtime_error("cannot start " + program.toStdString() + ": "
                                 + std::strerror(reply.spawnError));
    return reply.result;
}

} // namespace bench
