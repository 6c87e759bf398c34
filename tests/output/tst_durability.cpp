/*
 * Checks that replacing files records which file systems were written to, and that the flush at
 * the end syncs each of them once. The tests replace small files, then compare syncedDevices, the
 * list of devices synced so far, with the devices stat gives for the paths. syncFailure holds the
 * errno value a sync is to fail with, or 0 for none. Both are globals shared by the tests, so init
 * resets them along with the record in written_.
 */
#include "base/error.h"
#include "output/filereplace.h"
#include "output/writtenfiles.h"
#include "run/runcontext.h"
#include "syncrecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace digitprep;
using testsupport::syncedDevices;
using testsupport::syncFailure;

namespace {

// A path that stat cannot read gives dev_t(-1), so two such paths compare as equal; ask only about
// paths that exist.
dev_t deviceOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(-1);
}

} // namespace

// Files replaced during a run are made durable at its end, with one flush per file system.
class TestDurability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void oneFlushPerFileSystem_data();
    void oneFlushPerFileSystem();
    void failedFlushNamesAFile();
    void flushAtEndOfAFailedRun();

private:
    std::unique_ptr<WrittenFiles> written_;
};

// Qt Test calls this before each data row as well, so no row sees devices or a failure left by the
// row before.
void TestDurability::init()
{
    written_ = std::make_unique<WrittenFiles>();
    syncedDevices.clear();
    syncFailure = 0;
}

void TestDurability::oneFlushPerFileSystem_data()
{
    // The files replaced, relative to a temporary folder ("shm:" below /dev/shm); notes: paths
    // noted without a write, as a delete is.
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<QStringList>("noted");
    QTest::newRow("nothing written") << QStringList() << QStringList();
    QTest::newRow("one file") << QStringList{QStringLiteral("test.data")} << QStringList();
    QTest::newRow("one file written twice and another beside it")
        << QStringList{QStringLiteral("test.data"), QStringLiteral("test.data"),
                       QStringLiteral("16x16-0.bmp")}
        << QStringList();
    // The order counts: the temporary folder's device comes first, then that of /dev/shm, and the
    // third file adds nothing.
    QTest::newRow("files on two file systems")
        << QStringList{QStringLiteral("test.data"), QStringLiteral("shm:16x16-0.bmp"),
                       QStringLiteral("16x16-1.bmp")}
        << QStringList();
    // gone.data is never created, so its device has to be found through its folder.
    QTest::newRow("a deleted file's folder") << QStringList() << QStringList{QStringLiteral("gone.data")};
    QTest::newRow("a delete beside a write")
        << QStringList{QStringLiteral("test.data")} << QStringList{QStringLiteral("gone.data")};
}

void TestDurability::oneFlushPerFileSystem()
{
    QFETCH(QStringList, replaced);
    QFETCH(QStringList, noted);
    QTemporaryDir disk;
    std::unique_ptr<QTemporaryDir> memory;
    QVERIFY(disk.isValid());
    QList<dev_t> expected;
    const auto pathOf = [&](const QString &name) {
        if (!name.startsWith(QLatin1String("shm:")))
            return disk.filePath(name);
        // Made on first use, so rows without a "shm:" name do not touch /dev/shm.
        if (!memory)
            memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/durability-XXXXXX"));
        return memory->filePath(name.mid(4));
    };
    for (const QString &name : replaced) {
        const QString path = pathOf(name);
        replaceFile(path, QByteArray("bytes"), *written_);
        // Asked after the replacement, because the file does not exist before it.
        if (!expected.contains(deviceOf(path)))
            expected.append(deviceOf(path));
    }
    for (const QString &name : noted) {
        written_->noteFileSystem(pathOf(name));
        if (!expected.contains(deviceOf(disk.path())))
            expected.append(deviceOf(disk.path()));
    }
    // With a single device the expected list would have one entry, and the row would show nothing
    // about two file systems.
    if (memory && deviceOf(memory->path()) == deviceOf(disk.path()))
        QSKIP("/dev/shm is on the same file system as the temporary folder");

    // Replacing a file must not sync by itself; that is left to the flush.
    QVERIFY(syncedDevices.isEmpty());
    written_->flush();
    QCOMPARE(syncedDevices, expected);
    // What was flushed is forgotten.
    written_->flush();
    QCOMPARE(syncedDevices, expected);
}

void TestDurability::failedFlushNamesAFile()
{
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    const QString path = disk.filePath(QStringLiteral("test.data"));
    replaceFile(path, QByteArray("bytes"), *written_);
    syncFailure = EIO;
    try {
        written_->flush();
        QFAIL("a failed flush must be reported");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("cannot flush %1 to disk: %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(EIO))));
    }
    // The failed attempt is in the list too, and just once: it was not tried again.
    QCOMPARE(syncedDevices.size(), 1);
}

// What a run wrote before its error stays, so it is flushed too, without a word of its own.
void TestDurability::flushAtEndOfAFailedRun()
{
    QTemporaryDir disk;
    QVERIFY(disk.isValid());
    try {
        // Declared inside the try block, so unwinding destroys the context before the handler
        // runs. Nothing here calls flush, so the sync checked at the end has to come from that.
        RunContext context;
        replaceFile(disk.filePath(QStringLiteral("test.data")), QByteArray("bytes"), context.written());
        // Makes the closing flush fail as well; the handler must still receive the error thrown
        // here and not one about flushing.
        syncFailure = EIO;
        throw writeError(disk.filePath(QStringLiteral("16x16-0.bmp")), QStringLiteral("the run's own error"));
    } catch (const Error &error) {
        QVERIFY(error.message().endsWith(QStringLiteral("the run's own error")));
    }
    QCOMPARE(syncedDevices, QList<dev_t>{deviceOf(disk.path())});
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
