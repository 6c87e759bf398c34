// digitprep-batch over many folders: the same output for every number of jobs, folder lists,
// the quiet log, the progress line, one run at a time and a data file that could not be deleted.

#include "batchprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Everything a run leaves: its streams, its status, the data file and every 16 x 16 file.
struct RunRecord
{
    BatchResult result;
    QByteArray data;
    QList<QByteArray> grids;
};

RunRecord recordRun(const QString &work, const QStringList &arguments, const QStringList &folders,
                    const std::function<void()> &inChild = {})
{
    RunRecord record;
    record.result = runBatch(work, arguments + folders, batchProgram(), QProcess::SeparateChannels, inChild);
    record.data = readAll(work + QStringLiteral("/test.data"));
    for (const QString &folder : folders)
        for (int digit = 0; digit <= 9; ++digit)
            record.grids.append(readAll(gridImagePath(folder, digit)));
    return record;
}

// What breaks the run in one folder: nothing, a bitmap that cannot be read, one that cannot even
// be opened (a FIFO in its place), or a 16 x 16 file that cannot be written (a directory in its
// place); or, outside the folders, a file size limit the data file outgrows part-way.
enum class Fault { None, Bitmap, Unopenable, Picture, DataFileLimit };

// A file size limit the data file outgrows at its 38th line, each line 1,813 bytes.
void limitFileSize()
{
    const rlimit limit{1813 * 37 + 100, 1813 * 37 + 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Folders of rectangle digits, each missing a different digit, with fault in folder badFolder
// (none when -1).
QStringList writeFolders(const QString &root, int count, int badFolder = -1, Fault fault = Fault::Bitmap)
{
    QStringList folders;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        QDir().mkpath(folder);
        for (int digit = 0; digit <= 9; ++digit)
            if (digit != i % 10)
                writeRectangleDigit(folder, digit);
        if (i == badFolder && fault == Fault::Bitmap)
            writeAll(digitPath(folder, 6), "BM this is no bitmap");
        if (i == badFolder && fault == Fault::Unopenable) {
            QFile::remove(digitPath(folder, 6));
            ::mkfifo(QFile::encodeName(digitPath(folder, 6)).constData(), 0600);
        }
        if (i == badFolder && fault == Fault::Picture)
            QDir().mkpath(gridImagePath(folder, 6));
        folders.append(folder);
    }
    return folders;
}

void removeGrids(const QStringList &folders)
{
    for (const QString &folder : folders)
        for (int digit = 0; digit <= 9; ++digit)
            QFile::remove(gridImagePath(folder, digit));
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestDataSets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sameOutputForEveryJobCount_data();
    void sameOutputForEveryJobCount();
    void folderLists_data();
    void folderLists();
    void badFolderLists_data();
    void badFolderLists();
    void quietLeavesOutTheLog();
    void progressLineOnlyOnATerminal();
    void secondRunInTheSameDirectoryIsRefused_data();
    void secondRunInTheSameDirectoryIsRefused();
    void runsInOtherDirectoriesShareTheFolders();
    void undeletedDataFileIsReported_data();
    void undeletedDataFileIsReported();

private:
    QString work() const { return work_->path(); }
    QString root() const { return root_->path(); }

    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QTemporaryDir> root_;
};

void TestDataSets::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid() && root_->isValid());
}

void TestDataSets::sameOutputForEveryJobCount_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("badFolder");
    QTest::addColumn<Fault>("fault");
    QTest::newRow("complete run") << QStringList() << -1 << Fault::None;
    QTest::newRow("with --show") << QStringList{QStringLiteral("--show")} << -1 << Fault::None;
    QTest::newRow("a bad bitmap ends the run") << QStringList() << 13 << Fault::Bitmap;
    QTest::newRow("a bad bitmap in the first folder") << QStringList() << 0 << Fault::Bitmap;
    QTest::newRow("a bitmap that cannot be opened ends the run") << QStringList() << 13 << Fault::Unopenable;
    QTest::newRow("a 16 x 16 file that cannot be written") << QStringList() << 13 << Fault::Picture;
    QTest::newRow("the data file outgrows a file size limit") << QStringList() << 99 << Fault::DataFileLimit;
}

// Every byte a run prints and writes is that of the one-thread run; when a failure ends it, the
// streams and the data file end where the one-thread run ends them, and a 16 x 16 file that run
// did not write is either absent or exactly what a run that goes on writes.
void TestDataSets::sameOutputForEveryJobCount()
{
    QFETCH(QStringList, options);
    QFETCH(int, badFolder);
    QFETCH(Fault, fault);
    const int folderCount = 24;
    const QStringList complete = writeFolders(root() + QStringLiteral("/complete"), folderCount);
    const RunRecord whole = recordRun(work(), options + QStringList{QStringLiteral("-j1")}, complete);
    QCOMPARE(whole.result.exitCode, 3);
    const QStringList folders = writeFolders(root(), folderCount, badFolder, fault);
    const std::function<void()> inChild = fault == Fault::DataFileLimit ? limitFileSize
                                                                        : std::function<void()>();
    const RunRecord single =
        recordRun(work(), options + QStringList{QStringLiteral("-j1")}, folders, inChild);
    QVERIFY(single.result.finished);
    QCOMPARE(single.result.exitCode, badFolder < 0 ? 3 : 1);
    for (const QString &jobs : {QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("64")}) {
        removeGrids(folders);
        const RunRecord many =
            recordRun(work(), options + QStringList{QStringLiteral("--jobs"), jobs}, folders, inChild);
        QVERIFY(many.result.finished);
        QCOMPARE(many.result.exitCode, single.result.exitCode);
        QCOMPARE(many.result.out, single.result.out);
        QCOMPARE(many.result.err, single.result.err);
        QVERIFY2(many.data == single.data,
                 qPrintable(firstDifference(dataLines(many.data), dataLines(single.data))));
        for (qsizetype i = 0; i < many.grids.size(); ++i) {
            const bool likeTheOneThreadRun = many.grids[i] == single.grids[i];
            const bool writtenAhead = single.grids[i].isEmpty() && many.grids[i] == whole.grids[i];
            QVERIFY2(likeTheOneThreadRun || (badFolder >= 0 && writtenAhead),
                     qPrintable(QStringLiteral("-j %1: 16 x 16 file %2 of folder %3")
                                    .arg(jobs)
                                    .arg(i % 10)
                                    .arg(i / 10)));
        }
        QCOMPARE(QDir(work()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("test.data")});
    }
}

void TestDataSets::folderLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("arguments"); // "LIST" stands for the list file
    QTest::addColumn<QList<int>>("order");      // which folders run, in turn

    QTest::newRow("a list alone") << QByteArray("f2\nf0\nf1\n") << QStringList{QStringLiteral("LIST")}
                                  << QList<int>{2, 0, 1};
    QTest::newRow("last line without its end")
        << QByteArray("f1\nf2") << QStringList{QStringLiteral("LIST")} << QList<int>{1, 2};
    QTest::newRow("between folders") << QByteArray(
        "f1\n") << QStringList{QStringLiteral("f0"), QStringLiteral("LIST"), QStringLiteral("f2")}
                                     << QList<int>{0, 1, 2};
    QTest::newRow("standard input") << QByteArray("f2\nf2\n")
                                    << QStringList{QStringLiteral("-"), QStringLiteral("f1")}
                                    << QList<int>{2, 2, 1};
    QTest::newRow("a list given twice")
        << QByteArray("f1\nf0\n") << QStringList{QStringLiteral("LIST"), QStringLiteral("LIST")}
        << QList<int>{1, 0, 1, 0};
    QTest::newRow("an empty list beside a folder")
        << QByteArray() << QStringList{QStringLiteral("LIST"), QStringLiteral("f1")} << QList<int>{1};
    // A list written on Windows, or by an editor that marks its files as UTF-8.
    QTest::newRow("CR LF line ends") << QByteArray("f2\r\nf0\r\nf1") << QStringList{QStringLiteral("LIST")}
                                     << QList<int>{2, 0, 1};
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                   "f1\nf0\n")
                                     << QStringList{QStringLiteral("LIST")} << QList<int>{1, 0};
    QTest::newRow("byte-order mark on standard input") << QByteArray("\xef\xbb\xbf"
                                                                     "f2\r\n")
                                                       << QStringList{QStringLiteral("-")} << QList<int>{2};
}

void TestDataSets::folderLists()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, order);
    writeFolders(work(), 3);
    QVERIFY(writeAll(work() + QStringLiteral("/list"), list));

    QStringList command;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("LIST"))
            command << QStringLiteral("--folders-from") << QStringLiteral("list");
        else if (argument == QLatin1String("-"))
            command << QStringLiteral("--folders-from=-");
        else
            command << argument;
    }
    QProcess process;
    process.setWorkingDirectory(work());
    process.start(batchProgram(), command);
    process.write(list);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));

    QStringList expectedErr;
    QStringList expectedData;
    for (int folder : order)
        for (int digit = 0; digit <= 9; ++digit) {
            if (digit == folder)
                expectedErr += QStringLiteral("f%1/%2.bmp NOT FOUND!").arg(folder).arg(digit);
            else
                expectedData += rectangleDigitLine(digit);
        }
    QCOMPARE(lines(process.readAllStandardError()), expectedErr);
    QCOMPARE(process.exitCode(), 3);
    const QStringList written = dataLines(readAll(work() + QStringLiteral("/test.data")));
    QVERIFY2(written == expectedData, qPrintable(firstDifference(written, expectedData)));
}

void TestDataSets::badFolderLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("alone"); // the list without a folder beside it
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("an empty line") << QByteArray("f0\n\nf1\n") << false << 2
                                   << QStringLiteral("line 2 of list is empty");
    QTest::newRow("an empty first line")
        << QByteArray("\n") << false << 2 << QStringLiteral("line 1 of list is empty");
    QTest::newRow("not UTF-8") << QByteArray("f0\nf1\nf\xff\n") << false << 2
                               << QStringLiteral("line 3 of list is not valid UTF-8");
    QTest::newRow("a NUL byte") << QByteArray("f1\nf0\0junk\n", 11) << false << 2
                                << QStringLiteral("line 2 of list holds a NUL byte");
    QTest::newRow("a line of CR alone")
        << QByteArray("f0\r\n\r\n") << false << 2 << QStringLiteral("line 2 of list is empty");
    QTest::newRow("no such list") << QByteArray() << false << 1
                                  << QStringLiteral("cannot read absent: No such file or directory");
    // A run of nothing would delete the last data set and write none.
    QTest::newRow("an empty list alone")
        << QByteArray() << true << 2 << QStringLiteral("no folder to run: the folder list list is empty");
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xef\xbb\xbf") << true << 2
        << QStringLiteral("no folder to run: the folder list list is empty");
}

// A bad list is refused before anything is touched: the stale data file stays.
void TestDataSets::badFolderLists()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, alone);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    writeFolders(work(), 2);
    QVERIFY(writeAll(work() + QStringLiteral("/list"), list));
    QVERIFY(writeAll(work() + QStringLiteral("/test.data"), "stale\r\n"));

    const QString listName = exitCode == 1 ? QStringLiteral("absent") : QStringLiteral("list");
    QStringList arguments{QStringLiteral("--folders-from"), listName};
    if (!alone)
        arguments.prepend(QStringLiteral("f0"));
    const BatchResult result = runBatch(work(), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(lines(result.err).first(), QStringLiteral("digitprep-batch: ") + message);
    QCOMPARE(readAll(work() + QStringLiteral("/test.data")), QByteArray("stale\r\n"));
    QVERIFY(!QFileInfo::exists(gridImagePath(work() + QStringLiteral("/f0"), 1)));
}

void TestDataSets::quietLeavesOutTheLog()
{
    const QStringList folders = writeFolders(root(), 2);
    const RunRecord full = recordRun(work(), {QStringLiteral("--show")}, folders);
    const RunRecord quiet = recordRun(work(), {QStringLiteral("--quiet"), QStringLiteral("--show")}, folders);
    QCOMPARE(quiet.result.exitCode, full.result.exitCode);
    QCOMPARE(quiet.result.err, full.result.err);
    QCOMPARE(quiet.data, full.data);
    QStringList grids;
    for (const QString &line : lines(full.result.out))
        if (!line.startsWith(QLatin1Char('-')) && !line.contains(QLatin1Char('=')))
            grids.append(line);
    QCOMPARE(grids.size(), 18 * 16);
    QCOMPARE(lines(quiet.result.out), grids);
}

// Under a pseudo-terminal (script gives the program one) the line shows on standard error and
// is taken away at the end; into a pipe nothing of it is written.
void TestDataSets::progressLineOnlyOnATerminal()
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script (util-linux) is not installed");
    const QStringList folders = writeFolders(root(), 30);
    const QString command =
        QStringLiteral("'%1' --quiet %2").arg(batchProgram(), folders.join(QLatin1Char(' ')));
    const BatchResult onTerminal = runBatch(work(),
                                            {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")},
                                            QStringLiteral("script"));
    QVERIFY(onTerminal.finished);
    // What the terminal got; the missing-bitmap messages go there too, each on a line of its own.
    const QByteArray terminal = onTerminal.out;
    QVERIFY2(terminal.startsWith("\rfolders 0 of 30, 0 samples\033[K"), terminal.left(80).constData());
    QVERIFY2(terminal.contains("\r\033[K/"), "the line steps aside for a message");
    QVERIFY2(terminal.endsWith("\r\033[K"), "the line is taken away at the end");
    QCOMPARE(terminal.count("NOT FOUND!"), 30);

    const BatchResult piped = runBatch(work(), QStringList{QStringLiteral("--quiet")} + folders);
    QCOMPARE(piped.err.count('\r'), 0);
    QCOMPARE(lines(piped.err).size(), 30);
}

void TestDataSets::secondRunInTheSameDirectoryIsRefused_data()
{
    QTest::addColumn<bool>("writeOnly");
    QTest::newRow("ordinary directory") << false;
    QTest::newRow("write and search only (0333)") << true;
}

// A second run in the same directory is refused at once and touches nothing, also in a directory
// the user may not read; the lock goes with the first run, even one killed outright.
void TestDataSets::secondRunInTheSameDirectoryIsRefused()
{
    QFETCH(bool, writeOnly);
    QStringList folders = writeFolders(root(), 1);
    folders = QStringList(400, folders.first());
    const QString other = writeFolders(root() + QStringLiteral("/other"), 1).first();
    // Root may read any directory, so for root the runs are made as user nobody, who owns the
    // folders and may only write and search the working directory.
    std::function<void()> asUser;
    std::function<void()> restoreMode = [] {};
    const auto restore = qScopeGuard([&restoreMode] { restoreMode(); });
    if (writeOnly) {
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            for (const QString &path : {work(), root()})
                QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                           {QStringLiteral("-R"), QStringLiteral("65534:65534"), path}),
                         0);
            QVERIFY(QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ExeOther));
            asUser = [] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(126);
            };
            // The temporary directories' parent must let nobody through.
            QVERIFY(QFileInfo(QFileInfo(work()).path()).permission(QFile::ExeOther));
        }
        QVERIFY(::chmod(QFile::encodeName(work()).constData(), 0333) == 0);
        // Readable again, so the temporary directory can be removed.
        restoreMode = [this] { ::chmod(QFile::encodeName(work()).constData(), 0700); };
        const BatchResult listing =
            runBatch(work(), {QStringLiteral(".")}, QStringLiteral("ls"), QProcess::SeparateChannels, asUser);
        QVERIFY2(listing.finished && listing.exitCode != 0, "the working directory can be read");
    }
    QProcess first;
    first.setWorkingDirectory(work());
    first.setStandardOutputFile(QProcess::nullDevice());
    if (asUser)
        first.setChildProcessModifier(asUser);
    first.start(batchProgram(), QStringList{QStringLiteral("-j1")} + folders);
    QVERIFY(first.waitForStarted());
    const QString dataFile = work() + QStringLiteral("/test.data");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dataFile).size() > 0, 20000);

    const BatchResult second = runBatch(work(), {other}, batchProgram(), QProcess::SeparateChannels, asUser);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(lines(second.err),
             QStringList{QStringLiteral("digitprep-batch: test.data is in use by another run "
                                        "(process %1)")
                             .arg(first.processId())});
    QCOMPARE(second.out, QByteArray());
    QVERIFY(!QFileInfo::exists(gridImagePath(other, 1)));

    first.kill();
    QVERIFY(first.waitForFinished());
    const BatchResult after = runBatch(work(), {other}, batchProgram(), QProcess::SeparateChannels, asUser);
    QCOMPARE(after.exitCode, 3);
    QCOMPARE(dataLines(readAll(dataFile)).size(), 9);
}

void TestDataSets::runsInOtherDirectoriesShareTheFolders()
{
    const QStringList folders = writeFolders(root(), 40);
    QTemporaryDir otherWork;
    QProcess runs[2];
    const QString directories[2] = {work(), otherWork.path()};
    for (int i = 0; i < 2; ++i) {
        runs[i].setWorkingDirectory(directories[i]);
        runs[i].start(batchProgram(), folders);
    }
    for (int i = 0; i < 2; ++i) {
        QVERIFY(runs[i].waitForFinished(60000));
        QCOMPARE(runs[i].exitCode(), 3);
    }
    QCOMPARE(dataLines(readAll(work() + QStringLiteral("/test.data"))).size(), 360);
    QCOMPARE(readAll(otherWork.filePath(QStringLiteral("test.data"))),
             readAll(work() + QStringLiteral("/test.data")));
}

// A data file that cannot be deleted (a link, in a working directory that allows no deletion,
// to a file elsewhere) is named on standard error with its reason before the run goes on; its
// lines come first.
void TestDataSets::undeletedDataFileIsReported_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("oldLines");
    QTest::addColumn<QString>("count"); // as the message gives it
    QTest::newRow("three lines") << QByteArray("old one\r\nold two\r\nold three\n")
                                 << QStringList{QStringLiteral("old one"), QStringLiteral("old two"),
                                                QStringLiteral("old three")}
                                 << QStringLiteral("its 3 lines stay");
    QTest::newRow("one line") << QByteArray("old one\n") << QStringList{QStringLiteral("old one")}
                              << QStringLiteral("its 1 line stays");
}

void TestDataSets::undeletedDataFileIsReported()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, oldLines);
    QFETCH(QString, count);
    const QString folder = writeFolders(root(), 1).first();
    const QString kept = root() + QStringLiteral("/kept.data");
    QVERIFY(writeAll(kept, old));
    QVERIFY(QFile::link(kept, work() + QStringLiteral("/test.data")));
    const bool root = ::geteuid() == 0;
    // Root may delete where a mode allows no one, but not in an immutable directory.
    const bool blocked = root ? QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), work()})
                                    == 0
                              : QFile::setPermissions(work(), QFile::ReadOwner | QFile::ExeOwner);
    if (!blocked)
        QSKIP("the working directory cannot be kept from deletions here");
    const auto unblock = qScopeGuard([&] {
        if (root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), work()});
        else
            QFile::setPermissions(work(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    const BatchResult result = runBatch(work(), {folder, QStringLiteral("-j3")});
    QCOMPARE(result.exitCode, 3);
    const QStringList err = lines(result.err);
    QCOMPARE(err.size(), 2);
    QCOMPARE(err.first(),
             QStringLiteral("digitprep-batch: test.data could not be deleted (%1); %2 in front")
                 .arg(QLatin1String(root ? "Operation not permitted" : "Permission denied"), count));
    QStringList expected = oldLines;
    for (int digit = 1; digit <= 9; ++digit)
        expected.append(rectangleDigitLine(digit));
    const QStringList written = dataLines(readAll(kept));
    QVERIFY2(written == expected, qPrintable(firstDifference(written, expected)));
}

QTEST_GUILESS_MAIN(TestDataSets)
#include "tst_datasets.moc"
