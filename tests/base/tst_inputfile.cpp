/*
 * Tests openInputFile, openExistingInputFile and the bitmap decoder on real objects in a temporary
 * folder: files, links, directories and FIFOs. The table in lookups_data drives lookups, which
 * builds the object a row asks for, opens the path and compares the descriptor, errno or the Error
 * thrown. The FIFO test forks instead, because an open that blocks would hang the test itself.
 * Fresh folders from init let the rows reuse the name "in".
 */
#include "base/error.h"
#include "base/inputfile.h"
#include "decode/bitmapdecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace digitprep;

// Looking up an input: what counts as missing, what is opened, what is refused with its reason.
class TestInputFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lookups_data();
    void lookups();
    void fifoSwappedInIsRefusedWithoutBlocking();

private:
    QString at(const char *name) const { return dir_->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestInputFile::init()
{
    // Replacing the pointer destroys the previous row's folder together with its contents.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestInputFile::lookups_data()
{
    // What lies at "in" (or on the way to it); missing: the errno of a missing file (0: opened or
    // refused); refusal: the reason thrown.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("name");
    // "long" is a marker, not a file name: lookups puts an overlong path in its place.
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("refusal");
    const auto row = [](const char *what, const char *setup, const char *name, int missing,
                        const QString &refusal) {
        QTest::newRow(what) << QString::fromLatin1(setup) << QString::fromLatin1(name) << missing << refusal;
    };
    row("regular file", "file", "in", 0, {});
    row("link to a regular file", "link to file", "in", 0, {});
    row("nothing of that name", "", "in", ENOENT, {});
    row("a file on the way", "file", "in/in", ENOTDIR, {});
    // A directory counts as missing, unlike the FIFO and the device, which are refused with an
    // Error.
    row("directory", "directory", "in", EISDIR, {});
    row("FIFO", "fifo", "in", 0, QStringLiteral("not a regular file"));
    row("character device", "device", "in", 0, QStringLiteral("not a regular file"));
    row("loop of links", "loop", "in", 0, QString::fromLocal8Bit(std::strerror(ELOOP)));
    row("name over the limit", "", "long", 0, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
}

void TestInputFile::lookups()
{
    QFETCH(QString, setup);
    QFETCH(QString, name);
    QFETCH(int, missing);
    QFETCH(QString, refusal);
    const QByteArray in = QFile::encodeName(at("in"));
    if (setup == QLatin1String("file") || setup == QLatin1String("link to file")) {
        // For the link, the bytes go into "real" and "in" points to it by a relative target,
        // resolved in the link's own folder.
        QFile file(at(setup == QLatin1String("file") ? "in" : "real"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
        if (setup == QLatin1String("link to file"))
            QVERIFY(::symlink("real", in.constData()) == 0);
    } else if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(at("in")));
    } else if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(in.constData(), 0600) == 0);
    } else if (setup == QLatin1String("device")) {
        QVERIFY(::symlink("/dev/null", in.constData()) == 0);
    } else if (setup == QLatin1String("loop")) {
        QVERIFY(::symlink("in", in.constData()) == 0);
    }
    // 2100 times "/x" adds 4,200 characters, more than the 4,096 Linux takes for a path.
    const QString path = name == QLatin1String("long") ? at("in") + QStringLiteral("/x").repeated(2100)
                                                       : dir_->filePath(name);

    try {
        // Cleared so that a value left by an earlier call cannot pass for the lookup's own.
        errno = 0;
        const int fd = openInputFile(path);
        QVERIFY2(refusal.isEmpty(), "the lookup must be refused");
        if (missing != 0) {
            QCOMPARE(fd, -1);
            QCOMPARE(errno, missing);
            // The same missing file that gives -1 above has to throw here.
            QVERIFY_THROWS_EXCEPTION(Error, openExistingInputFile(path));
        } else {
            QVERIFY(fd >= 0);
            char bytes[8];
            // The buffer holds eight bytes, so a file longer than the five written would show as
            // well.
            QCOMPARE(::read(fd, bytes, sizeof bytes), ssize_t(5));
            ::close(fd);
            const int again = openExistingInputFile(path);
            QVERIFY(again >= 0);
            ::close(again);
        }
    } catch (const Error &error) {
        // An Error in a row without a refusal fails here too, since the expected text then ends
        // after the colon.
        QCOMPARE(error.message(), QStringLiteral("cannot read %1: %2").arg(path, refusal));
    }
}

// A bitmap that passed the lookup and is then swapped for a FIFO: the decoder's open must not wait
// for a writer that never comes. The decoding runs in a child process, so that a hang shows
// here as a child that does not end by itself, which is released by opening the FIFO's other end.
void TestInputFile::fifoSwappedInIsRefusedWithoutBlocking()
{
    const QString path = at("7.bmp");
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    int report[2];
    QVERIFY(::pipe(report) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Stays empty if the decoder throws nothing, which fails the comparison in the parent. The
        // child leaves through _exit, so it does not run the parent's teardown and remove the
        // shared temporary folder.
        QByteArray message;
        try {
            GrayPlane plane;
            BitmapFileDecoder().decode(path, plane);
        } catch (const Error &error) {
            message = error.message().toUtf8();
        }
        ::write(report[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    bool ended = false;
    // Waits up to 600 * 50 ms = 30 s. WNOHANG makes waitpid return 0 while the child still runs.
    for (int wait = 0; wait < 600 && !ended; ++wait) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            QTest::qSleep(50);
    }
    if (!ended) {
        ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        ::waitpid(child, &status, 0);
    }
    char message[512] = {};
    const ssize_t got = ::read(report[0], message, sizeof message - 1);
    ::close(report[0]);
    // Checked after the child is reaped and the pipe closed, because a failing check returns at
    // once.
    QVERIFY2(ended, "opening the FIFO blocked until a writer came");
    // A failed read gives -1, which qMax turns into an empty message.
    QCOMPARE(QString::fromUtf8(message, int(qMax<ssize_t>(got, 0))),
             QStringLiteral("cannot read %1: not a regular file").arg(path));
}

QTEST_GUILESS_MAIN(TestInputFile)
#include "tst_inputfile.moc"
