#include "base/saveguard.h"
#include "programs/processpolicy.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace digitprep;

namespace {

// Runs body in a child process under the command line's policy and returns its wait status. The
// test library's crash handler is inherited, and whoever started the suite may hold or ignore
// SIGTERM; the child meets it as a program does.
int statusOfChild(const std::function<void()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGTERM);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        installProcessPolicy(Program::CommandLine);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

void touch(const QByteArray &path)
{
    ::close(::open(path.constData(), O_WRONLY | O_CREAT, 0600));
}

bool diedOfTerm(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

} // namespace

class TestStopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stopWaitsForTheOutermostSave_data();
    void stopWaitsForTheOutermostSave();
    void stopRemovesArmedFiles();
};

void TestStopSignals::stopWaitsForTheOutermostSave_data()
{
    // Where SIGTERM is raised on the saving thread itself: 0 inside a save nested in another, 1 in
    // the outer save once the inner one has ended, 2 before any save. The child notes "inner" as
    // the inner save ends and "outer" just before the outer one ends.
    QTest::addColumn<int>("raisedAt");
    QTest::addColumn<bool>("saveFinished");
    QTest::newRow("in the inner save") << 0 << true;
    QTest::newRow("in the outer save, after the inner") << 1 << true;
    QTest::newRow("before any save") << 2 << false;
}

// A stop that lands on a thread inside nested saves ends the process as the outermost save there
// ends, not as the inner one does, which would leave the outer save half done.
void TestStopSignals::stopWaitsForTheOutermostSave()
{
    QFETCH(int, raisedAt);
    QFETCH(bool, saveFinished);
    QTemporaryDir dir;
    const QByteArray inner = QFile::encodeName(dir.filePath(QStringLiteral("inner")));
    const QByteArray outer = QFile::encodeName(dir.filePath(QStringLiteral("outer")));
    const QByteArray after = QFile::encodeName(dir.filePath(QStringLiteral("after")));
    const int status = statusOfChild([&] {
        if (raisedAt == 2)
            ::raise(SIGTERM);
        {
            const SaveInProgress outerSave;
            {
                const SaveInProgress innerSave;
                if (raisedAt == 0)
                    ::raise(SIGTERM);
            }
            touch(inner);
            if (raisedAt == 1)
                ::raise(SIGTERM);
            touch(outer);
        }
        touch(after);
    });
    QVERIFY2(diedOfTerm(status), "the signal did not end the child");
    QCOMPARE(QFile::exists(QFile::decodeName(inner)), saveFinished);
    QCOMPARE(QFile::exists(QFile::decodeName(outer)), saveFinished);
    QVERIFY2(!QFile::exists(QFile::decodeName(after)), "the child went on past its save");
}

// The files armed when the stop comes are removed, those disarmed before it are left.
void TestStopSignals::stopRemovesArmedFiles()
{
    QTemporaryDir dir;
    const QByteArray armed = QFile::encodeName(dir.filePath(QStringLiteral("armed")));
    const QByteArray disarmed = QFile::encodeName(dir.filePath(QStringLiteral("disarmed")));
    const int status = statusOfChild([&] {
        RemovedOnStop armedFile;
        RemovedOnStop disarmedFile;
        {
            const SaveInProgress making;
            touch(armed);
            touch(disarmed);
            armedFile.arm(armed);
            disarmedFile.arm(disarmed);
        }
        {
            const SaveInProgress keeping;
            disarmedFile.disarm();
        }
        ::raise(SIGTERM);
    });
    QVERIFY2(diedOfTerm(status), "the signal did not end the child");
    QVERIFY(!QFile::exists(QFile::decodeName(armed)));
    QVERIFY(QFile::exists(QFile::decodeName(disarmed)));
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
