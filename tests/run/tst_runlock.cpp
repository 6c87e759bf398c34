#include "run/runlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace digitprep;

// The lock of a folder: one holder at a time whatever name the folder is reached by and whatever
// its mode, gone with its object, and a reason that names the folder when it cannot be locked.
class TestRunLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void secondLockIsRefused_data();
    void secondLockIsRefused();
    void lockGoesWithItsObject();
    void otherFoldersAreFree();
    void flockOfAnotherRunIsHonoured();
    void folderThatCannotBeLocked_data();
    void folderThatCannotBeLocked();

private:
    QTemporaryDir root_;
};

namespace {

constexpr uid_t kNobody = 65534;

// For root, who may read any folder, acts as user nobody while it lives, so that a folder of mode
// 0333 cannot be read; for anyone else the mode alone does that.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser() : switched_(::geteuid() == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0) {}
    ~AsOrdinaryUser()
    {
        if (switched_ && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot return to root");
    }

private:
    bool switched_;
};

QString expectedRefusal()
{
    return QStringLiteral("test.data is in use by another run (process %1)").arg(::getpid());
}

} // namespace

void TestRunLock::initTestCase()
{
    QVERIFY(root_.isValid());
    // Searchable by everyone, so the write-only folder inside is reached as nobody too.
    QVERIFY(QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ExeGroup | QFile::ExeOther));
}

void TestRunLock::secondLockIsRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("otherName");
    QTest::addColumn<bool>("writeOnly");
    const QString folder = root_.filePath(QStringLiteral("work"));
    QTest::newRow("same name") << folder << folder << false;
    QTest::newRow("trailing slash") << folder << folder + QLatin1Char('/') << false;
    QTest::newRow("through a link") << folder << root_.filePath(QStringLiteral("link")) << false;
    QTest::newRow("write and search only (0333)") << folder << folder << true;
}

void TestRunLock::secondLockIsRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, otherName);
    QFETCH(bool, writeOnly);
    QDir(folder).removeRecursively();
    QFile::remove(root_.filePath(QStringLiteral("link")));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::link(folder, root_.filePath(QStringLiteral("link"))));
    if (writeOnly)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0333) == 0);

    const AsOrdinaryUser user;
    if (writeOnly) {
        const int opened = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened >= 0)
            ::close(opened);
        QVERIFY2(opened < 0, "the folder can be read, so the case is not the one meant");
    }
    const RunLock first(folder);
    QVERIFY2(first.isHeld(), qPrintable(first.refusal(QStringLiteral("test.data"))));
    QCOMPARE(first.refusal(QStringLiteral("test.data")), QString());
    const RunLock second(otherName);
    QVERIFY(!second.isHeld());
    QCOMPARE(second.refusal(QStringLiteral("test.data")), expectedRefusal());
}

void TestRunLock::lockGoesWithItsObject()
{
    const QString folder = root_.path();
    {
        RunLock first(folder);
        QVERIFY(first.isHeld());
        // Moved, it is still held, and held once.
        const RunLock moved(std::move(first));
        QVERIFY(moved.isHeld());
        QVERIFY(!RunLock(folder).isHeld());
    }
    const RunLock again(folder);
    QVERIFY(again.isHeld());
}

void TestRunLock::otherFoldersAreFree()
{
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("a/b")));
    const RunLock outer(root_.filePath(QStringLiteral("a")));
    const RunLock inner(root_.filePath(QStringLiteral("a/b")));
    QVERIFY(outer.isHeld());
    QVERIFY(inner.isHeld());
}

// A run that shares no socket names with this one (another network namespace) still holds the
// folder's flock().
void TestRunLock::flockOfAnotherRunIsHonoured()
{
    const int folder =
        ::open(QFile::encodeName(root_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    QVERIFY(::flock(folder, LOCK_EX | LOCK_NB) == 0);
    const RunLock lock(root_.path());
    QVERIFY(!lock.isHeld());
    QCOMPARE(lock.refusal(QStringLiteral("test.data")), expectedRefusal());
}

void TestRunLock::folderThatCannotBeLocked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder") << QStringLiteral("missing")
                                    << QStringLiteral("No such file or directory");
    QTest::newRow("a file") << QStringLiteral("file") << QStringLiteral("not a directory");
}

void TestRunLock::folderThatCannotBeLocked()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFile file(root_.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString path = root_.filePath(name);
    const RunLock lock(path);
    QVERIFY(!lock.isHeld());
    QCOMPARE(lock.refusal(QStringLiteral("test.data")),
             QStringLiteral("cannot lock %1 for a run: %2").arg(path, reason));
}

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
