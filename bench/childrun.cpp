#include "childrun.h"

#include "stopwatch.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace bench {

namespace {

[[noreturn]] void fail(const std::string &what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

} // namespace

ChildResult runChild(const QString &program, const QStringList &arguments,
                     const QString &workingDirectory, const QString &errorFile)
{
    std::vector<std::string> words{program.toStdString()};
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = workingDirectory.toStdString();
    const std::string errorPath = errorFile.toStdString();

    // posix_spawn rather than fork: the child does not copy the page tables of a parent that
    // has just decoded a large image, which would add to the time measured.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Stopwatch watch;
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
        fail("cannot start " + words[0], spawnError);

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for " + words[0], errno);
    const double seconds = watch.lap();

    return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::int64_t(usage.ru_maxrss) * 1024};
}

} // namespace bench
