// digitprep-batch run by one user in a folder that every user may write to, where another user
// planted a link to a file of the first: the link is not followed, the file stays as it was.

#include "batchprocess.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

constexpr int kVictim = 2001;
constexpr int kNeighbour = 2002;

// The program run as user uid (and group uid) with no other groups, as setpriv runs it.
QStringList asUser(int uid, const QStringList &command)
{
    const QString id = QString::number(uid);
    return QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                       QStringLiteral("--clear-groups")}
           + command;
}

bool runAs(int uid, const QString &workingDirectory, const QStringList &command)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral("setpriv"), asUser(uid, command));
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool give(const QString &path, int uid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid_t(uid), gid_t(uid)) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace

class TestBatchSharedFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
};

void TestBatchSharedFolder::plantedLinkIsNotFollowed_data()
{
    // planted: the name the neighbour's link takes, in the shared folder ("data": the run's working
    // directory is shared and the link is test.data; "grid": the image folder is shared and the
    // link is 16x16-0.bmp). The run must end on the first use of the link, which it may neither
    // follow nor replace.
    QTest::addColumn<QString>("planted");
    QTest::newRow("test.data in a shared working directory") << QStringLiteral("data");
    QTest::newRow("16x16-0.bmp in a shared image folder") << QStringLiteral("grid");
}

void TestBatchSharedFolder::plantedLinkIsNotFollowed()
{
    QFETCH(QString, planted);
    if (::geteuid() != 0)
        QSKIP("acting as two other users needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    // The victim's home with a file worth protecting, a shared folder and the victim's own folder.
    const QString home = root.filePath(QStringLiteral("home"));
    const QString shared = root.filePath(QStringLiteral("shared"));
    const QString own = root.filePath(QStringLiteral("own"));
    const QString profile = home + QStringLiteral("/.profile");
    const QByteArray precious = "export PATH=$HOME/bin:$PATH\n";
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(shared) && QDir().mkpath(own));
    QVERIFY(writeAll(profile, precious));
    QVERIFY(give(home, kVictim, 0755) && give(profile, kVictim, 0644) && give(own, kVictim, 0755));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);

    const bool dataLink = planted == QLatin1String("data");
    const QString images = dataLink ? own : shared;
    const QString work = dataLink ? shared : own;
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(writeRectangleDigit(images, digit));
    const QString linkName = dataLink ? QStringLiteral("test.data") : QStringLiteral("16x16-0.bmp");
    QVERIFY(runAs(kNeighbour, shared, {QStringLiteral("ln"), QStringLiteral("-s"), profile, linkName}));

    QProcess run;
    run.setWorkingDirectory(work);
    run.start(QStringLiteral("setpriv"), asUser(kVictim, {batchProgram(), images}));
    QVERIFY(run.waitForFinished(120000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    QCOMPARE(run.exitCode(), 1);
    // test.data is read back before the next line goes in, through its link; a 16 x 16 file
    // would take the link's own name, which the sticky folder keeps for its owner.
    const QString expected =
        dataLink
            ? QStringLiteral("digitprep-batch: cannot read %1: refusing to follow the link %1 in a shared "
                             "folder\n")
                  .arg(linkName)
            : QStringLiteral("digitprep-batch: cannot write %1: the link there cannot be replaced (%2)\n")
                  .arg(gridImagePath(images, 0), QString::fromLocal8Bit(std::strerror(EPERM)));
    QCOMPARE(err, expected);
    QCOMPARE(readAll(profile), precious);
    QVERIFY(QFileInfo(shared + QLatin1Char('/') + linkName).isSymLink());
}

QTEST_GUILESS_MAIN(TestBatchSharedFolder)
#include "tst_batchsharedfolder.moc"
