// tools/shard-run.sh spreads a folder list over hosts with GNU parallel; run here through
// parallel's login for this machine (":"), its joined data file is the one-machine test.data,
// relative folder names included, a part that finds nothing joins as one run would take it, and
// a part that fails fails the whole run.

#include "batchprocess.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

using namespace clitest;

namespace {

// The script is run by this path and begins its own messages with it, so the tests use the same
// string both to start it and to recognise its lines.
QString shardScript()
{
    return QStringLiteral(DIGITPREP_SHARD_SCRIPT);
}

// Folders f0 to f(count - 1) of rectangle digits under root, each complete unless it is missing.
bool writeFolders(const QString &root, int count, int missingFolder = -1)
{
    // For missingFolder 11, folder f11 gets nine bitmaps and lacks 4.bmp, and the others get all
    // ten. The default of -1 equals no index, so nothing is left out.
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        if (!QDir().mkpath(folder))
            return false;
        for (int digit = 0; digit <= 9; ++digit)
            if ((i != missingFolder || digit != 4) && !writeRectangleDigit(folder, digit))
                return false;
    }
    return true;
}

// The script over dir/folders.txt in three parts on this machine, into dir/joined.data.
BatchResult spreadInThree(const QString &dir)
{
    return runBatch(dir,
                    {shardScript(), QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-b"),
                     batchProgram(), QStringLiteral("folders.txt"), QStringLiteral("joined.data")},
                    QStringLiteral("sh"));
}

} // namespace

class TestShards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void joinedShardsAreTheWholeRun_data();
    void joinedShardsAreTheWholeRun();
    void failedPartsAreNamed_data();
    void failedPartsAreNamed();
    void partsThatFindNothingJoin();
    void badUsage_data();
    void badUsage();
    void interruptRemovesTheWorkingFolders();
};

// A skip in initTestCase skips every test of the class, so a machine without parallel reports
// skips and not failures.
void TestShards::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (tools/install-deps.sh test installs it)");
}

// Each row describes one way to split the same 23 folders. The exit status expected is that of the
// single run as well as of the spread one.
void TestShards::joinedShardsAreTheWholeRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("missingFolder"); // a folder whose 4.bmp is missing, or -1
    QTest::addColumn<bool>("relative");     // the list names folders relative to where both run
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("relativeProgram"); // -b names the program relative to where both run

    const QByteArray lf("\n");
    // Both logins are this machine, with two and three jobs at a time, so five parts can run side
    // by side and finish in any order; the joined file must still follow the list.
    QTest::newRow("two logins, five parts")
        << QStringList{QStringLiteral("-S"),  QStringLiteral("2/:"), QStringLiteral("-S"),
                       QStringLiteral("3/:"), QStringLiteral("-n"),  QStringLiteral("5")}
        << -1 << false << lf << 0 << false;
    // 40 parts for 23 folders: the parts without a folder must neither fail the run nor add
    // anything.
    QTest::newRow("more parts than folders")
        << QStringList{QStringLiteral("-n"), QStringLiteral("40")} << -1 << false << lf << 0 << false;
    // A single missing bitmap gives status 3 but does not stop the data from being joined, unlike
    // the failures in failedPartsAreNamed.
    QTest::newRow("a missing bitmap")
        << QStringList{QStringLiteral("-n"), QStringLiteral("3")} << 11 << false << lf << 3 << false;
    QTest::newRow("relative names, as ls -d gives them")
        << QStringList{QStringLiteral("-n"), QStringLiteral("4")} << -1 << true << lf << 0 << false;
    // Splitting must cope with CR LF ends while the names are relative, and the missing bitmap
    // lies in folder 20, towards the end of the list.
    QTest::newRow("relative names, CR LF line ends")
        << QStringList{QStringLiteral("-S"), QStringLiteral("2/:"), QStringLiteral("-n"), QStringLiteral("6")}
        << 20 << true << QByteArray("\r\n") << 3 << false;
    QTest::newRow("relative names and program")
        << QStringList{QStringLiteral("-n"), QStringLiteral("3")} << -1 << true << lf << 0 << true;
}

// The list's last line has no line end: it is run like the others.
void TestShards::joinedShardsAreTheWholeRun()
{
    QFETCH(QStringList, options);
    QFETCH(int, missingFolder);
    QFETCH(bool, relative);
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, exitCode);
    QFETCH(bool, relativeProgram);
    QTemporaryDir images, whole, shards;
    QVERIFY(images.isValid() && whole.isValid() && shards.isValid());
    QVERIFY(writeFolders(images.path(), 23, missingFolder));
    QByteArray list;
    for (int i = 0; i < 23; ++i) {
        const QString folder = relative ? QStringLiteral("f%1").arg(i)
                                        : images.filePath(QStringLiteral("f%1").arg(i));
        // Index 22 is the last of the 23 folders and the only line without an end.
        list += QFile::encodeName(folder) + (i < 22 ? lineEnd : QByteArray());
    }
    const QString listFile = shards.filePath(QStringLiteral("folders.txt"));
    QVERIFY(writeAll(listFile, list));

    // Both start in the folder that holds the image folders; the single run writes elsewhere.
    const QString runIn = relative ? images.path() : shards.path();
    // Relative names only resolve from the image folder, so in that case the single run has to
    // start there and its test.data lands among the images.
    const BatchResult one = runBatch(relative ? images.path() : whole.path(),
                                     {QStringLiteral("--quiet"), QStringLiteral("--folders-from"), listFile});
    QCOMPARE(one.exitCode, exitCode);
    const QByteArray expected =
        readAll((relative ? images.path() : whole.path()) + QStringLiteral("/test.data"));
    // The single run's file is removed before the spread run, so it cannot be taken for a result
    // of the parts, and the check at the end finds no file left in the image folder.
    QVERIFY(QFile::remove((relative ? images.path() : whole.path()) + QStringLiteral("/test.data")));
    const QString joined = shards.filePath(QStringLiteral("joined.data"));
    // A relative name leads elsewhere from a part's working folder, wherever that lies.
    QString program = batchProgram();
    // Gives the program a name that is valid only from the starting folder. It must be resolved
    // before a part changes to its own working folder, or the part would find no bin/batch.
    if (relativeProgram) {
        QVERIFY(QDir(runIn).mkdir(QStringLiteral("bin")));
        QVERIFY(QFile::link(batchProgram(), runIn + QStringLiteral("/bin/batch")));
        program = QStringLiteral("bin/batch");
    }
    // The script is handed to sh as its first argument, so it need not be executable. LIST and
    // OUTPUT come last, after all options.
    const BatchResult spread = runBatch(runIn,
                                        QStringList{shardScript()} + options
                                            + QStringList{QStringLiteral("-b"), program, listFile, joined},
                                        QStringLiteral("sh"));
    QVERIFY(spread.finished);
    QVERIFY2(spread.exitCode == exitCode, spread.err.constData());
    // One digit takes 1813 bytes, and the comparison adds 1 to the missing count only when a
    // folder is named: 230 * 1813 = 416,990 bytes, or 229 * 1813 = 415,177 with one bitmap
    // missing. Without this check two empty files would pass as equal.
    QCOMPARE(expected.size(), (230 - (missingFolder >= 0)) * 1813);
    QVERIFY2(readAll(joined) == expected,
             qPrintable(firstDifference(dataLines(readAll(joined)), dataLines(expected))));
    // The message of the part that misses a bitmap must come through to the script's own standard
    // error, and just once.
    QCOMPARE(spread.err.count("NOT FOUND!"), missingFolder >= 0 ? 1 : 0);
    // Only plain files are listed, so the digit folders and the linked program's bin folder do not
    // count. Nothing the parts wrote may stay beside them.
    QCOMPARE(QDir(images.path()).entryList(QDir::Files), QStringList());
}

void TestShards::failedPartsAreNamed_data()
{
    QTest::addColumn<QByteArray>("list"); // six lines, cut into three parts of two
    QTest::addColumn<QString>("problem"); // a pattern the join's refusal matches

    QTest::newRow("a part with a broken bitmap")
        << QByteArray("f0\nf1\nf2\nf3\nbroken\nf4\n")
        << QStringLiteral("part 2 of 3 \\(.*/part-2/test.data\\) failed \\(exit status 1\\)");
    QTest::newRow("a part with an empty line")
        << QByteArray("f0\n\nf1\nf2\nf3\nf4\n")
        << QStringLiteral("cannot read .*/part-0/test.data.shard: the part did not finish");
}

// The join names the part that failed and the output is not written.
void TestShards::failedPartsAreNamed()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, problem);
    QTemporaryDir images;
    QVERIFY(images.isValid());
    QVERIFY(writeFolders(images.path(), 5));
    QVERIFY(QDir(images.path()).mkdir(QStringLiteral("broken")));
    QVERIFY(writeAll(images.filePath(QStringLiteral("broken/0.bmp")), "BM this is no bitmap"));
    QVERIFY(writeAll(images.filePath(QStringLiteral("folders.txt")), list));

    const BatchResult spread = spreadInThree(images.path());
    QVERIFY(spread.finished);
    QCOMPARE(spread.exitCode, 1);
    const QStringList err = lines(spread.err);
    QCOMPARE(err.value(err.size() - 1), shardScript() + QStringLiteral(": joined.data is not written"));
    const QString refusal = err.value(err.size() - 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^digitprep-batch: .*%1.*; nothing was joined$").arg(problem))
                 .match(refusal)
                 .hasMatch(),
             qPrintable(refusal));
    QVERIFY(!QFileInfo::exists(images.filePath(QStringLiteral("joined.data"))));
    QCOMPARE(QDir(images.path()).entryList({QStringLiteral(".shard-run.*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// Parts whose folders are all missing join as one run takes such folders: their bitmaps missing.
void TestShards::partsThatFindNothingJoin()
{
    QTemporaryDir images;
    QVERIFY(images.isValid());
    QVERIFY(writeFolders(images.path(), 4));
    QVERIFY(writeAll(images.filePath(QStringLiteral("folders.txt")), "f0\nf1\nnone/a\nnone/b\nf2\nf3\n"));
    const BatchResult one =
        runBatch(images.path(), {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                 QStringLiteral("-o"), QStringLiteral("one.data"),
                                 QStringLiteral("--folders-from"), QStringLiteral("folders.txt")});
    QCOMPARE(one.exitCode, 3);
    const BatchResult spread = spreadInThree(images.path());
    QVERIFY(spread.finished);
    QVERIFY2(spread.exitCode == 3, spread.err.constData());
    QVERIFY(spread.err.contains("part 1 of 3 wrote no sample line"));
    QCOMPARE(readAll(images.filePath(QStringLiteral("joined.data"))),
             readAll(images.filePath(QStringLiteral("one.data"))));
}

void TestShards::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments"); // before LIST and OUTPUT
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("problem");

    // The %1 is filled by the first four rows; the row with too large a number has a different
    // message.
    const QString count = QStringLiteral("the number of parts must be a whole number from 1 up, not '%1'");
    QTest::newRow("no parts") << QStringList{QStringLiteral("-n"), QStringLiteral("0")}
                              << QStringLiteral("out.data") << count.arg(QLatin1String("0"));
    // Zeros only are still zero, so a check for the single text "0" would not be enough.
    QTest::newRow("zeros") << QStringList{QStringLiteral("-n"), QStringLiteral("000")}
                           << QStringLiteral("out.data") << count.arg(QLatin1String("000"));
    QTest::newRow("a word") << QStringList{QStringLiteral("-n"), QStringLiteral("four")}
                            << QStringLiteral("out.data") << count.arg(QLatin1String("four"));
    QTest::newRow("a negative number") << QStringList{QStringLiteral("-n"), QStringLiteral("-2")}
                                       << QStringLiteral("out.data") << count.arg(QLatin1String("-2"));
    // Twenty digits are more than a 64-bit integer holds, so this value must be refused before the
    // shell does arithmetic with it.
    QTest::newRow("more than the shell counts")
        << QStringList{QStringLiteral("-n"), QStringLiteral("99999999999999999999")}
        << QStringLiteral("out.data")
        << QStringLiteral("the number of parts must be at most 999999999, not "
                          "'99999999999999999999'");
    // f0 is the folder that badUsage creates, so the output names an existing directory.
    QTest::newRow("OUTPUT is a directory")
        << QStringList() << QStringLiteral("f0")
        << QStringLiteral("OUTPUT f0 is a directory; name the file the joined data goes to");
}

// Refused before any part runs: exit status 2, the reason and the usage line.
void TestShards::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QString, problem);
    QTemporaryDir images;
    QVERIFY(images.isValid());
    QVERIFY(writeFolders(images.path(), 1));
    QVERIFY(writeAll(images.filePath(QStringLiteral("folders.txt")), "f0\n"));

    const BatchResult spread = runBatch(images.path(),
                                        QStringList{shardScript()} + arguments
                                            + QStringList{QStringLiteral("-b"), batchProgram(),
                                                          QStringLiteral("folders.txt"), output},
                                        QStringLiteral("sh"));
    QVERIFY(spread.finished);
    QCOMPARE(spread.exitCode, 2);
    const QStringList err = lines(spread.err);
    QCOMPARE(err.value(0), shardScript() + QStringLiteral(": ") + problem);
    QVERIFY(err.value(1).startsWith(QStringLiteral("usage: ")));
    // The digits are there and ready to be processed, so a 16 x 16 file would show that a part had
    // run in spite of the refusal.
    QVERIFY(!QFileInfo::exists(gridImagePath(images.filePath(QStringLiteral("f0")), 0)));
    // The list is the only plain file left, so neither an output nor a helper file has been
    // written.
    QCOMPARE(QDir(images.path()).entryList(QDir::Files), QStringList{QStringLiteral("folders.txt")});
}

// Ctrl-C at a terminal reaches the script, parallel and the parts alike: the parts' working
// folder goes, the output is not written. The parts wait in a program that marks its start and,
// told to stop, takes a second to do so, as a run completing the file it saves.
void TestShards::interruptRemovesTheWorkingFolders()
{
    QTemporaryDir images, temporary;
    QVERIFY(images.isValid() && temporary.isValid());
    QVERIFY(writeFolders(images.path(), 6));
    QVERIFY(writeAll(images.filePath(QStringLiteral("folders.txt")), "f0\nf1\nf2\nf3\nf4\nf5\n"));
    const QString waiting = images.filePath(QStringLiteral("waiting.sh"));
    QVERIFY(writeAll(waiting, "#!/bin/sh\n"
                              "trap 'trap \"\" INT TERM HUP; sleep 1; exit 143' INT TERM HUP\n"
                              "touch \"$TMPDIR/started-${2%%/*}\"\n"
                              "sleep 600 &\n"
                              "wait\n"));
    QVERIFY(QFile::setPermissions(waiting, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess spread;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    spread.setProcessEnvironment(environment);
    spread.setWorkingDirectory(images.path());
    // A process group of its own, as a terminal's foreground job has.
    spread.setChildProcessModifier([] { ::setpgid(0, 0); });
    spread.start(QStringLiteral("sh"),
                 {shardScript(), QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-b"), waiting,
                  QStringLiteral("folders.txt"), QStringLiteral("joined.data")});
    QVERIFY(spread.waitForStarted());
    const auto started = [&] {
        return int(QDir(temporary.path()).entryList({QStringLiteral("started-*")}, QDir::Files).size());
    };
    QTRY_COMPARE_WITH_TIMEOUT(started(), 3, 60000);
    QVERIFY(::kill(-pid_t(spread.processId()), SIGINT) == 0);
    QVERIFY(spread.waitForFinished(60000));
    QCOMPARE(spread.exitCode(), 130);
    QVERIFY(spread.readAllStandardError().contains("interrupted; joined.data is not written"));
    QCOMPARE(QDir(images.path()).entryList({QStringLiteral(".shard-run.*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    QVERIFY(!QFileInfo::exists(images.filePath(QStringLiteral("joined.data"))));
}

QTEST_GUILESS_MAIN(TestShards)
#include "tst_shards.moc"
