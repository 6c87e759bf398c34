#include "base/error.h"
#include "output/filereplace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace digitprep;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kind of node at path itself (S_IFLNK, S_IFIFO, ...), or 0 when there is none.
mode_t nodeKind(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

} // namespace

// Replacing a file that is reached through symbolic links: the file at the end of the chain gets
// the bytes and every link stays a link; what cannot be replaced by a rename is refused untouched.
class TestFileReplace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void throughLinks_data();
    void throughLinks();
    void stopSignalDuringWriteLeavesNoTemporary_data();
    void stopSignalDuringWriteLeavesNoTemporary();

private:
    // Makes a symbolic link at name (relative to the folder) pointing at target, verbatim.
    bool link(const char *target, const char *name) const;
    QString at(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestFileReplace::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkpath(at(QStringLiteral("sub"))));
}

bool TestFileReplace::link(const char *target, const char *name) const
{
    return ::symlink(target, QFile::encodeName(at(QString::fromLatin1(name))).constData()) == 0;
}

void TestFileReplace::throughLinks_data()
{
    // setup: what lies at "pic" and beside it; lands: the file that must hold the new bytes
    // afterwards (empty: the write is refused with reason); links: what must still be links.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("lands");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("links");
    const auto row = [](const char *name, const char *setup, const char *lands, const QString &reason,
                        const QStringList &links) {
        QTest::newRow(name) << QString::fromLatin1(setup) << QString::fromLatin1(lands) << reason << links;
    };
    const QString pic = QStringLiteral("pic");

    row("plain file", "file", "pic", {}, {});
    row("link to a file", "link", "real", {}, {pic});
    row("link to a link to a file", "chain", "real", {}, {pic, QStringLiteral("middle")});
    row("relative link read in its own folder", "relative", "sub/real", {},
        {pic, QStringLiteral("sub/middle")});
    row("dangling link", "dangling", "sub/new", {}, {pic});
    row("link to a FIFO", "fifo", "", QStringLiteral("not a regular file"), {pic});
    row("link to a directory", "directory", "", QStringLiteral("a directory is in the way"), {pic});
    row("loop of links", "loop", "", QString::fromLocal8Bit(std::strerror(ELOOP)),
        {pic, QStringLiteral("other")});
}

void TestFileReplace::throughLinks()
{
    QFETCH(QString, setup);
    QFETCH(QString, lands);
    QFETCH(QString, reason);
    QFETCH(QStringList, links);

    const QByteArray old("old bytes");
    const auto writeOld = [&](const QString &name) {
        QFile file(at(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    };
    if (setup == QLatin1String("file")) {
        writeOld(QStringLiteral("pic"));
    } else if (setup == QLatin1String("link")) {
        writeOld(QStringLiteral("real"));
        QVERIFY(link("real", "pic"));
    } else if (setup == QLatin1String("chain")) {
        writeOld(QStringLiteral("real"));
        QVERIFY(link("real", "middle") && link("middle", "pic"));
    } else if (setup == QLatin1String("relative")) {
        writeOld(QStringLiteral("sub/real"));
        QVERIFY(link("real", "sub/middle") && link("sub/middle", "pic"));
    } else if (setup == QLatin1String("dangling")) {
        QVERIFY(link("sub/new", "pic"));
    } else if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(at(QStringLiteral("fifo"))).constData(), 0600) == 0);
        QVERIFY(link("fifo", "pic"));
    } else if (setup == QLatin1String("directory")) {
        QVERIFY(link("sub", "pic"));
    } else if (setup == QLatin1String("loop")) {
        QVERIFY(link("other", "pic") && link("pic", "other"));
    }

    const QString path = at(QStringLiteral("pic"));
    const QByteArray bytes("new bytes, longer than the old");
    if (reason.isEmpty()) {
        replaceFile(path, bytes);
        QCOMPARE(readAll(at(lands)), bytes);
    } else {
        try {
            replaceFile(path, bytes);
            QFAIL("the write must be refused");
        } catch (const Error &error) {
            QCOMPARE(error.message(), QStringLiteral("cannot write %1: %2").arg(path, reason));
        }
    }
    for (const QString &name : links)
        QVERIFY2(nodeKind(at(name)) == S_IFLNK, qPrintable(name + QStringLiteral(" is no longer a link")));
    if (setup == QLatin1String("fifo"))
        QCOMPARE(nodeKind(at(QStringLiteral("fifo"))), mode_t(S_IFIFO));
    // No temporary file is left beside any target.
    for (const QString &folder : {dir_->path(), at(QStringLiteral("sub"))})
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(!name.contains(QLatin1Char('.')), qPrintable(name));
}

void TestFileReplace::stopSignalDuringWriteLeavesNoTemporary_data()
{
    QTest::addColumn<int>("stop");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A child process replaces a file with 32 MiB and gets a stop signal as soon as its temporary
// file shows, while the bytes are still going in. It must still die of the signal, but only
// once the file is whole and no temporary file is left.
void TestFileReplace::stopSignalDuringWriteLeavesNoTemporary()
{
    QFETCH(int, stop);
    const QString path = at(QStringLiteral("pic"));
    const QByteArray old("old bytes");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QByteArray bytes(32 << 20, 'n');
    const auto temporaries = [this] {
        return QDir(dir_->path()).entryList({QStringLiteral("pic.*")}, QDir::Files | QDir::Hidden);
    };

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The test library's crash handler is inherited; the program meets the default action.
        std::signal(stop, SIG_DFL);
        try {
            replaceFile(path, bytes);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    bool seen = false;
    while (!seen && ::waitpid(child, &status, WNOHANG) == 0)
        seen = !temporaries().isEmpty();
    if (seen) {
        ::kill(child, stop);
        QCOMPARE(::waitpid(child, &status, 0), child);
    }
    QVERIFY2(seen, "the write ended before its temporary file was seen");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == stop, "the signal did not end the child");
    const QStringList left = temporaries();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind: ") + left.join(QLatin1Char(' '))));
    QVERIFY(readAll(path) == bytes);
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
