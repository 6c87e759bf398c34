#include "base/error.h"
#include "programs/processpolicy.h"
#include "output/dataappender.h"
#include "output/datafile.h"
#include "output/filereplace.h"
#include "output/writtenfiles.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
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

// Whether a file system attribute could be set on path (chattr needs root and a file system that
// has the attribute).
bool changeAttribute(const QString &change, const QString &path)
{
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {change, path});
    return chattr.waitForFinished() && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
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
    void linksInSharedFolder_data();
    void linksInSharedFolder();
    void replacingByNameFollowsNoLink_data();
    void replacingByNameFollowsNoLink();
    void anotherUsersLinkInStickyFolderIsRefused();
    void dataFileCopiesFollowNoLink();
    void longNamesAreReplaced_data();
    void longNamesAreReplaced();
    void appendOnlyFolderNamesTheTemporary_data();
    void appendOnlyFolderNamesTheTemporary();
    void replacedFilesKeepTheirPermissions_data();
    void replacedFilesKeepTheirPermissions();

private:
    // Makes a symbolic link at name (relative to the folder) pointing at target, verbatim.
    bool link(const char *target, const char *name) const;
    QString at(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    WrittenFiles written_;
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
        replaceFile(path, bytes, written_);
        QCOMPARE(readAll(at(lands)), bytes);
    } else {
        try {
            replaceFile(path, bytes, written_);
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
    QTest::newRow("SIGQUIT") << SIGQUIT;
    QTest::newRow("SIGUSR1") << SIGUSR1;
    QTest::newRow("SIGUSR2") << SIGUSR2;
    QTest::newRow("SIGALRM") << SIGALRM;
    QTest::newRow("SIGVTALRM") << SIGVTALRM;
    QTest::newRow("SIGPROF") << SIGPROF;
    QTest::newRow("SIGPOLL") << SIGPOLL;
    QTest::newRow("SIGPWR") << SIGPWR;
    QTest::newRow("SIGXCPU") << SIGXCPU;
    QTest::newRow("SIGSTKFLT") << SIGSTKFLT;
    QTest::newRow("SIGRTMIN") << SIGRTMIN;
    QTest::newRow("SIGRTMAX") << SIGRTMAX;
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

    // On a loaded machine the child may finish before this process looks even once; such an
    // attempt shows nothing and is made again.
    int status = 0;
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The test library's crash handler is inherited, and whoever started the suite may
            // hold the signal; the child meets it as a program does, under the process policy.
            // SIGQUIT and SIGXCPU dump core by default: none is wanted here.
            std::signal(stop, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, stop);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            installProcessPolicy(Program::CommandLine);
            try {
                replaceFile(path, bytes, written_);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        while (!seen && ::waitpid(child, &status, WNOHANG) == 0)
            seen = !temporaries().isEmpty();
        if (seen) {
            ::kill(child, stop);
            QCOMPARE(::waitpid(child, &status, 0), child);
        }
    }
    QVERIFY2(seen, "every write ended before its temporary file was seen");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == stop, "the signal did not end the child");
    const QStringList left = temporaries();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind: ") + left.join(QLatin1Char(' '))));
    QVERIFY(readAll(path) == bytes);
}

void TestFileReplace::linksInSharedFolder_data()
{
    // A folder "shared" of mode `mode` owned by user `folderOwner` holds the link "pic", owned by
    // `linkOwner`, to "victim" outside it, a file of the user running the test; "self" stands for
    // that user. `via` is "pic" itself or "entry", a link of the user's own in the test's folder
    // that points at the shared link. `use` is how the run meets the path: "replace" (test.data),
    // "read" (test.data read back). `followed`: whether the victim is reached.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderOwner");
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("followed");
    constexpr int self = -1, other = 2002, owner = 2003;
    const auto row = [](const char *name, int mode, int folderOwner, int linkOwner, const char *via,
                        const char *use, bool followed) {
        QTest::newRow(name) << mode << folderOwner << linkOwner << QString::fromLatin1(via)
                            << QString::fromLatin1(use) << followed;
    };
    for (const char *use : {"replace", "read"}) {
        const QByteArray what(use);
        row(("another user's link, " + what).constData(), 01777, owner, other, "pic", use, false);
        row(("the user's own link, " + what).constData(), 01777, owner, self, "pic", use, true);
        row(("the folder owner's link, " + what).constData(), 01777, owner, owner, "pic", use, true);
        row(("another user's link reached through the user's, " + what).constData(), 01777, owner, other,
            "entry", use, false);
    }
    row("another user's link, folder not sticky", 0777, owner, other, "pic", "replace", true);
    row("another user's link, sticky folder not writable by all", 01775, owner, other, "pic", "replace",
        true);
    row("another user's link, folder of the user", 01777, self, other, "pic", "replace", false);
}

// The kernel's rule for links in sticky folders that anyone may write to, applied by the chain
// that the file replacement follows itself, whatever fs.protected_symlinks says.
void TestFileReplace::linksInSharedFolder()
{
    QFETCH(int, mode);
    QFETCH(int, folderOwner);
    QFETCH(int, linkOwner);
    QFETCH(QString, via);
    QFETCH(QString, use);
    QFETCH(bool, followed);
    const uid_t user = ::geteuid();
    if (user != 0 && (folderOwner >= 0 || linkOwner >= 0))
        QSKIP("giving a file to another user needs root");

    const QString shared = at(QStringLiteral("shared"));
    const QString victim = at(QStringLiteral("victim"));
    const QByteArray old("the victim's own bytes");
    const QByteArray bytes("sample lines");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    QVERIFY(QDir().mkpath(shared));
    const QByteArray planted = QFile::encodeName(shared + QStringLiteral("/pic"));
    QVERIFY(::symlink(QFile::encodeName(victim).constData(), planted.constData()) == 0);
    QVERIFY(::lchown(planted.constData(), linkOwner < 0 ? user : uid_t(linkOwner), gid_t(-1)) == 0);
    QVERIFY(
        ::chown(QFile::encodeName(shared).constData(), folderOwner < 0 ? user : uid_t(folderOwner), gid_t(-1))
        == 0);
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)) == 0);
    QString path = shared + QStringLiteral("/pic");
    if (via == QLatin1String("entry")) {
        QVERIFY(link("shared/pic", "entry"));
        path = at(QStringLiteral("entry"));
    }

    QString refusal;
    try {
        if (use == QLatin1String("read")) {
            QCOMPARE(readDataFile(path), QStringList{QString::fromLatin1(old)});
        } else {
            replaceFile(path, bytes, written_);
            QCOMPARE(readAll(victim), bytes);
        }
    } catch (const Error &error) {
        refusal = error.message();
    }
    if (followed) {
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    } else {
        const QString verb = use == QLatin1String("read") ? QStringLiteral("read") : QStringLiteral("write");
        QCOMPARE(refusal, QStringLiteral("cannot %1 %2: refusing to follow the link %3 in a shared folder")
                              .arg(verb, path, shared + QStringLiteral("/pic")));
        QCOMPARE(readAll(victim), old);
    }
    QCOMPARE(nodeKind(QFile::decodeName(planted)), mode_t(S_IFLNK));
}

void TestFileReplace::replacingByNameFollowsNoLink_data()
{
    // setup: what lies at "pic" (and beside it); refusal: the reason the write is refused, empty
    // when "pic" must end up a regular file holding the new bytes; written: what the call returns.
    // Whatever a link pointed at must be left exactly as it was.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("written");
    const auto row = [](const char *name, const char *setup, const QString &refusal, bool written) {
        QTest::newRow(name) << QString::fromLatin1(setup) << refusal << written;
    };
    row("nothing there", "none", {}, true);
    row("a file holding other bytes", "file", {}, true);
    row("a file holding the same bytes is left alone", "same", {}, false);
    row("a file the process may not read", "unreadable", {}, true);
    row("a link to a file (an input of the run)", "link", {}, true);
    row("a link to a file holding the same bytes", "link to same", {}, true);
    row("a link to a link to a file", "chain", {}, true);
    row("a dangling link", "dangling", {}, true);
    row("a link to a FIFO", "link to fifo", {}, true);
    row("a link to a directory", "link to directory", {}, true);
    row("a loop of links", "loop", {}, true);
    row("a FIFO", "fifo", QStringLiteral("not a regular file"), false);
    row("a directory", "directory", QStringLiteral("a directory is in the way"), false);
}

// A 16 x 16 picture is saved under its own name: a link found there (planted in a downloaded
// data set, or left by hand) is replaced itself, and the file it leads to is never written, so a
// picture's link to the run's own bitmap cannot overwrite it before it is read.
void TestFileReplace::replacingByNameFollowsNoLink()
{
    QFETCH(QString, setup);
    QFETCH(QString, refusal);
    QFETCH(bool, written);

    const QByteArray old("the input's own bytes");
    const QByteArray bytes("the picture's bytes");
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(at(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    };
    const QString pic = at(QStringLiteral("pic"));
    const QString real = at(QStringLiteral("real"));
    const QString fifo = at(QStringLiteral("fifo"));
    write(QStringLiteral("real"), setup == QLatin1String("link to same") ? bytes : old);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    if (setup == QLatin1String("file") || setup == QLatin1String("unreadable")) {
        write(QStringLiteral("pic"), old);
        if (setup == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(pic, QFile::WriteOwner));
    } else if (setup == QLatin1String("same")) {
        write(QStringLiteral("pic"), bytes);
    } else if (setup == QLatin1String("link") || setup == QLatin1String("link to same")) {
        QVERIFY(link("real", "pic"));
    } else if (setup == QLatin1String("chain")) {
        QVERIFY(link("real", "middle") && link("middle", "pic"));
    } else if (setup == QLatin1String("dangling")) {
        QVERIFY(link("sub/new", "pic"));
    } else if (setup == QLatin1String("link to fifo")) {
        QVERIFY(link("fifo", "pic"));
    } else if (setup == QLatin1String("link to directory")) {
        QVERIFY(link("sub", "pic"));
    } else if (setup == QLatin1String("loop")) {
        QVERIFY(link("other", "pic") && link("pic", "other"));
    } else if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(pic).constData(), 0600) == 0);
    } else if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(pic));
    }
    struct stat before;
    const bool existed = ::lstat(QFile::encodeName(pic).constData(), &before) == 0;

    QString message;
    bool wrote = false;
    try {
        wrote = replaceNameUnlessSame(pic, bytes, written_);
    } catch (const Error &error) {
        message = error.message();
    }
    if (refusal.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(nodeKind(pic), mode_t(S_IFREG));
        QFile::setPermissions(pic, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readAll(pic), bytes);
    } else {
        QCOMPARE(message, QStringLiteral("cannot write %1: %2").arg(pic, refusal));
        QCOMPARE(nodeKind(pic), mode_t(before.st_mode & S_IFMT));
    }
    QCOMPARE(wrote, written);
    if (!written && existed) {
        struct stat after;
        QVERIFY(::lstat(QFile::encodeName(pic).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    // Nothing a link led to was touched, nor made.
    QCOMPARE(readAll(real), setup == QLatin1String("link to same") ? bytes : old);
    QCOMPARE(nodeKind(fifo), mode_t(S_IFIFO));
    QCOMPARE(QDir(at(QStringLiteral("sub"))).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    if (setup == QLatin1String("chain"))
        QCOMPARE(nodeKind(at(QStringLiteral("middle"))), mode_t(S_IFLNK));
    // No temporary file is left.
    for (const QString &name :
         QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(QLatin1Char('.')), qPrintable(name));
}

// In a sticky folder anyone may write to, another user's link may not be renamed over: the
// picture is refused, naming the link, and the file it points at is left alone.
void TestFileReplace::anotherUsersLinkInStickyFolderIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    constexpr uid_t kOwner = 2003, kOther = 2002, kNobody = 65534;
    const QString shared = at(QStringLiteral("shared"));
    const QString victim = at(QStringLiteral("victim"));
    const QByteArray old("the victim's own bytes");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    QVERIFY(QDir().mkpath(shared));
    const QString pic = shared + QStringLiteral("/pic");
    const QByteArray planted = QFile::encodeName(pic);
    QVERIFY(::symlink(QFile::encodeName(victim).constData(), planted.constData()) == 0);
    QVERIFY(::lchown(planted.constData(), kOther, gid_t(-1)) == 0);
    QVERIFY(::chown(QFile::encodeName(shared).constData(), kOwner, gid_t(-1)) == 0);
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);

    QString message;
    {
        // The kernel's rule binds only an ordinary user; root may rename over any link.
        QVERIFY(::seteuid(kNobody) == 0);
        const auto back = qScopeGuard([] { QVERIFY(::seteuid(0) == 0); });
        try {
            replaceNameUnlessSame(pic, QByteArray("the picture's bytes"), written_);
        } catch (const Error &error) {
            message = error.message();
        }
    }
    QCOMPARE(message, QStringLiteral("cannot write %1: the link there cannot be replaced (%2)")
                          .arg(pic, QString::fromLocal8Bit(std::strerror(EPERM))));
    QCOMPARE(nodeKind(pic), mode_t(S_IFLNK));
    QCOMPARE(readAll(victim), old);
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("pic")});
}

// The data file's temporary file, its second copy and its spare name are new files beside it:
// links planted under the names they would take (guessed from the process id) are passed over,
// never followed, and stay as they were.
void TestFileReplace::dataFileCopiesFollowNoLink()
{
    const QString victim = at(QStringLiteral("victim"));
    const QByteArray old("the victim's own bytes");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QString path = at(QStringLiteral("test.data"));
    WrittenFiles written;
    QStringList planted;
    for (int i = 0; i < 4; ++i) {
        const QString name = path + QString::fromLatin1(written.nextTemporarySuffix());
        planted << name << name + QLatin1Char('~');
    }
    for (const QString &name : std::as_const(planted))
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(name).constData()) == 0);

    WrittenFiles appenderWritten;
    QStringList lines;
    {
        DataFileAppender appender(path, appenderWritten);
        for (int i = 0; i < 50; ++i) {
            lines.append(QStringLiteral("line %1").arg(i));
            appender.append(lines.last());
            if (i % 10 == 0)
                appender.swapIn();
        }
        appender.close();
    }
    QCOMPARE(readDataFile(path), lines);
    QCOMPARE(nodeKind(path), mode_t(S_IFREG));
    QCOMPARE(readAll(victim), old);
    for (const QString &name : std::as_const(planted))
        QVERIFY2(nodeKind(name) == S_IFLNK, qPrintable(name + QStringLiteral(" is no longer a link")));
}

void TestFileReplace::longNamesAreReplaced_data()
{
    QTest::addColumn<QString>("name");
    // The suffix ".PID-N" takes 6 bytes or more for any process id over 99.
    QTest::newRow("250 bytes") << QString(250, QLatin1Char('n'));
    QTest::newRow("255 bytes, the longest name") << QString(255, QLatin1Char('n'));
    QTest::newRow("255 bytes of two-byte characters and one more")
        << QString(127, QChar(0xE9)) + QLatin1Char('n');
    QTest::newRow("255 bytes of three-byte characters") << QString(85, QChar(0x20AC));
}

// A name that leaves no room for the temporary file's suffix is still replaced.
void TestFileReplace::longNamesAreReplaced()
{
    QFETCH(QString, name);
    QCOMPARE(QFile::encodeName(name).size(), name.size() == 250 ? 250 : 255);
    const QString path = at(name);
    const QByteArray old("old bytes");
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(old) == old.size(),
                 qPrintable(file.errorString()));
    }
    const QByteArray bytes("new bytes, longer than the old");
    try {
        replaceFile(path, bytes, written_);
    } catch (const Error &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestFileReplace::appendOnlyFolderNamesTheTemporary_data()
{
    // The temporary file's name as the message must give it, before its ".PID-N".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("temporaryStem");
    QTest::newRow("short name") << QStringLiteral("test.data") << QStringLiteral("test.data");
    // The suffix takes at least 4 bytes (".1-0"), so at least 2 of the 127 characters go; the cut
    // falls between two characters.
    QTest::newRow("255 bytes of two-byte characters")
        << QString(127, QChar(0xE9)) + QLatin1Char('n') << QString();
}

// In a folder that takes new names only (chattr +a) the rename fails and so does the removal of
// the temporary file; both are said.
void TestFileReplace::appendOnlyFolderNamesTheTemporary()
{
    QFETCH(QString, name);
    QFETCH(QString, temporaryStem);
    const QString folder = at(QStringLiteral("sub"));
    if (!changeAttribute(QStringLiteral("+a"), folder))
        QSKIP("chattr +a needs root and a file system that has the attribute");
    // The folder's own test files go with it only once it takes removals again.
    const auto undo = qScopeGuard([&] { changeAttribute(QStringLiteral("-a"), folder); });

    const QString path = folder + QLatin1Char('/') + name;
    QString message;
    try {
        replaceFile(path, QByteArray("new bytes"), written_);
    } catch (const Error &error) {
        message = error.message();
    }
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 1);
    const QString temporary = left.first();
    QVERIFY2(QFile::encodeName(temporary).size() <= 255, qPrintable(temporary));
    const QString stem = temporary.left(temporary.lastIndexOf(QLatin1Char('.')));
    QVERIFY2(temporary.mid(stem.size()).startsWith(QStringLiteral(".%1-").arg(::getpid())),
             qPrintable(temporary));
    if (temporaryStem.isEmpty())
        QVERIFY2(name.startsWith(stem) && stem.size() < name.size()
                     && !stem.contains(QChar::ReplacementCharacter),
                 qPrintable(stem));
    else
        QCOMPARE(stem, temporaryStem);
    const QString denied = QString::fromLocal8Bit(std::strerror(EPERM));
    QCOMPARE(message, QStringLiteral("cannot write %1: %2; its temporary file %3 could not be removed (%2)")
                          .arg(path, denied, folder + QLatin1Char('/') + temporary));
}

void TestFileReplace::replacedFilesKeepTheirPermissions_data()
{
    // The modes of the files of one folder, replaced in this order by one run; -1 stands for the
    // mode any new file gets there.
    QTest::addColumn<QList<int>>("modes");
    QTest::newRow("as new files are made, then another") << QList<int>{-1, 0600, -1};
    QTest::newRow("another mode first") << QList<int>{0600, -1, 0640};
    QTest::newRow("read-only, and the set-user-id bit") << QList<int>{0444, 04750, -1};
}

// Each replaced file keeps its own permissions, whatever the files replaced before it in its
// folder had.
void TestFileReplace::replacedFilesKeepTheirPermissions()
{
    QFETCH(QList<int>, modes);
    const mode_t umask = ::umask(022);
    ::umask(umask);
    const mode_t newFileMode = 0666 & ~umask;
    for (int i = 0; i < modes.size(); ++i) {
        const QString path = at(QStringLiteral("sub/%1.bmp").arg(i));
        const mode_t mode = modes[i] < 0 ? newFileMode : mode_t(modes[i]);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
        try {
            QVERIFY(replaceNameUnlessSame(path, QByteArray("new bytes"), written_));
        } catch (const Error &error) {
            QFAIL(qPrintable(error.message()));
        }
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
        QVERIFY2((status.st_mode & 07777) == mode,
                 qPrintable(
                     QStringLiteral("%1: mode %2, not %3")
                         .arg(path, QString::number(status.st_mode & 07777, 8), QString::number(mode, 8))));
    }
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
