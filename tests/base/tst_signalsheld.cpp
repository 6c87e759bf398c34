#include "base/signalsheld.h"

#include <QtTest>

#include <csignal>
#include <thread>

#include <pthread.h>

using namespace digitprep;

namespace {

sigset_t currentMask()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

} // namespace

// The threads the core starts hold every signal, so a stop signal reaches the thread whose
// handler lets the saves finish; the thread that started them gets its own mask back.
class TestSignalsHeld : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threadsStartedMeanwhileHoldEverySignal_data();
    void threadsStartedMeanwhileHoldEverySignal();
    void theCallersMaskComesBack();
};

void TestSignalsHeld::threadsStartedMeanwhileHoldEverySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
    QTest::newRow("SIGUSR1") << SIGUSR1;
}

void TestSignalsHeld::threadsStartedMeanwhileHoldEverySignal()
{
    QFETCH(int, signal);
    sigset_t inThread;
    {
        const SignalsHeldForNewThreads held;
        std::thread started([&inThread] { inThread = currentMask(); });
        started.join();
    }
    QVERIFY(sigismember(&inThread, signal) == 1);
}

void TestSignalsHeld::theCallersMaskComesBack()
{
    // One signal the caller held already stays held, the others are free again.
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    sigset_t original;
    pthread_sigmask(SIG_BLOCK, &usr2, &original);
    {
        const SignalsHeldForNewThreads held;
        const sigset_t inside = currentMask();
        QVERIFY(sigismember(&inside, SIGTERM) == 1);
    }
    const sigset_t after = currentMask();
    pthread_sigmask(SIG_SETMASK, &original, nullptr);
    QVERIFY(sigismember(&after, SIGUSR2) == 1);
    QVERIFY(sigismember(&after, SIGTERM) == 0);
    QVERIFY(sigismember(&after, SIGINT) == 0);
}

QTEST_GUILESS_MAIN(TestSignalsHeld)
#include "tst_signalsheld.moc"
