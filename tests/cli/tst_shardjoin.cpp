// digitprep-batch --shard I/N runs one part of a run list and --join puts the parts together: for
// any number of parts the joined files are byte for byte those of one run over the whole list,
// and a join of parts that do not make up one run is refused, writing nothing.

#include "batchprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

namespace {

// Folders f0 to f(count - 1) under root: every fifth lacks its 4.bmp, every seventh is empty.
bool writeFoldersWithGaps(const QString &root, int count)
{
    // With 23 folders, f6, f13 and f20 stay empty and f2, f7, f12, f17 and f22 lack 4.bmp, which
    // leaves 20 * 10 - 5 = 195 bitmaps. With 6 folders only f2 has a gap, and with 2 there is
    // none, so the count a test passes also decides which exit status it can expect.
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        if (!QDir().mkpath(folder))
            return false;
        // The folder is made before this test, so an empty folder exists on disk and differs from
        // a listed folder that is not there at all.
        if (i % 7 == 6)
            continue;
        for (int digit = 0; digit <= 9; ++digit)
            if ((i % 5 != 2 || digit != 4) && !writeRectangleDigit(folder, digit))
                return false;
    }
    return true;
}

// A class tree at root/tree with a few files in each class.
bool writeClassTree(const QString &root)
{
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = root + QStringLiteral("/tree/%1").arg(digit);
        if (!QDir().mkpath(folder))
            return false;
        // Digits 0 to 9 get 1, 2, 3, 1, 2, 3, 1, 2, 3 and 1 copies, 19 files together. The uneven
        // class sizes keep a part's share from lining up with whole classes.
        for (int copy = 0; copy < 1 + digit % 3; ++copy)
            if (!QFile::copy(sampleDigitPath(digit), folder + QStringLiteral("/s%1.bmp").arg(copy)))
                return false;
    }
    return true;
}

// The files of a run whose data file is PREFIX.data: the data file, the manifest and the arrays,
// and with a held-out share its file and arrays.
QStringList outputsOf(const QString &prefix, bool heldOut = false)
{
    // The names must follow from the same prefix as in recordOptions(): -x.npy and -y.npy come
    // from the --npy prefix, and the -test- arrays appear once a held-out file is asked for too.
    QStringList outputs{prefix + QStringLiteral(".data"), prefix + QStringLiteral(".csv"),
                        prefix + QStringLiteral("-x.npy"), prefix + QStringLiteral("-y.npy")};
    if (heldOut)
        outputs += {prefix + QStringLiteral("-held.data"), prefix + QStringLiteral("-test-x.npy"),
                    prefix + QStringLiteral("-test-y.npy")};
    return outputs;
}

// Options that make a run, a part or a join write the files outputsOf() lists for the same prefix.
// Each value is a list element of its own, which joinRefuses() relies on when it looks up
// "joined.csv" and puts another manifest name in its place.
QStringList recordOptions(const QString &prefix, bool heldOut = false)
{
    QStringList options{QStringLiteral("-o"),         prefix + QStringLiteral(".data"),
                        QStringLiteral("--manifest"), prefix + QStringLiteral(".csv"),
                        QStringLiteral("--npy"),      prefix};
    if (heldOut)
        options += {QStringLiteral("--test-output"), prefix + QStringLiteral("-held.data")};
    return options;
}

// Runs the N parts of source in dir, each into part-I/, and returns their data files, last first
// (the order the join is given them in does not matter).
QStringList runParts(const QString &dir, const QStringList &source, int parts, QList<int> &statuses,
                     bool heldOut = false)
{
    QStringList dataFiles;
    for (int part = 0; part < parts; ++part) {
        // The prefix is relative to dir, and so are the returned names. They are good only for a
        // later runBatch() in the same dir, and tests that drop or replace a part must spell them
        // exactly like this, as in part-1/p.data.
        const QString prefix = QStringLiteral("part-%1/p").arg(part);
        QDir(dir).mkpath(QStringLiteral("part-%1").arg(part));
        const BatchResult result =
            runBatch(dir, QStringList{QStringLiteral("--shard"), QStringLiteral("%1/%2").arg(part).arg(parts),
                                      QStringLiteral("--quiet"), QStringLiteral("--no-pictures")}
                              + recordOptions(prefix, heldOut) + source);
        // A part that did not finish has no exit code to go by; -1 stands for it and matches
        // neither 0 nor 3, the statuses a caller accepts.
        statuses.append(result.finished ? result.exitCode : -1);
        // Prepending turns the order round: three parts come back as part-2, part-1, part-0, so
        // the join has to order them by what it knows of the parts and not by their place on the
        // command line.
        dataFiles.prepend(prefix + QStringLiteral(".data"));
    }
    return dataFiles;
}

} // namespace

// Runs the batch program as a separate process and judges it by exit status, standard error and
// the files it leaves. Qt Test calls each _data slot first and then the slot of the same name once
// per row, and each such call works in a temporary folder of its own, so no row sees another's
// files. The join tests first make good parts with runParts() and then either compare the joined
// files with a single run's or spoil one thing and expect a refusal.
class TestShardJoin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinedPartsAreOneRun_data();
    void joinedPartsAreOneRun();
    void joinRefuses_data();
    void joinRefuses();
    void partPicturesAreNamedByPart();
    void badUsage_data();
    void badUsage();
};

void TestShardJoin::joinedPartsAreOneRun_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("classTree");
    QTest::addColumn<bool>("heldOut");

    // One part must equal the plain run, and 64 parts are more than the 23 listed folders.
    for (const int parts : {1, 2, 7, 64}) {
        QTest::addRow("folders, %d parts", parts) << parts << false << false;
        QTest::addRow("a class tree and folders, %d parts", parts) << parts << true << false;
    }
    for (const int parts : {2, 7})
        QTest::addRow("a class tree and folders with a held-out share, %d parts", parts)
            << parts << true << true;
}

// Gives the same source to one plain run and to the parts, joins the parts, and compares each
// output file of the two. The join gets neither the source nor --test-share, only the output
// options, so what it writes has to come from the parts.
void TestShardJoin::joinedPartsAreOneRun()
{
    QFETCH(int, parts);
    QFETCH(bool, classTree);
    QFETCH(bool, heldOut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFoldersWithGaps(dir.path(), 23));
    QStringList source{QStringLiteral("--folders-from"), QStringLiteral("folders.txt")};
    if (classTree) {
        QVERIFY(writeClassTree(dir.path()));
        // Prepending the value before its option gives --class-folders tree --folders-from
        // folders.txt, with the class tree ahead of the list.
        source.prepend(QStringLiteral("tree"));
        source.prepend(QStringLiteral("--class-folders"));
    }
    if (heldOut)
        source += {QStringLiteral("--test-share"), QStringLiteral("30")};
    // Relative names, a byte-order mark and no line end after the last.
    QByteArray list("\xef\xbb\xbf");
    for (int i = 0; i < 23; ++i)
        list += QByteArray("f") + QByteArray::number(i) + (i < 22 ? "\n" : "");
    QVERIFY(writeAll(dir.filePath(QStringLiteral("folders.txt")), list));

    const BatchResult one =
        runBatch(dir.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures")}
                                 + recordOptions(QStringLiteral("one"), heldOut) + source);
    QVERIFY(one.finished);
    // Status 3 comes from the gaps in the folders: the run completes although bitmaps are missing.
    QCOMPARE(one.exitCode, 3);

    QList<int> statuses;
    const QStringList dataFiles = runParts(dir.path(), source, parts, statuses, heldOut);
    // A part whose share has no gap ends with 0 and one that meets a gap with 3, so both are good
    // here. The join below must still end with 3, as the single run over the whole list did.
    for (const int status : std::as_const(statuses))
        QVERIFY2(status == 0 || status == 3, qPrintable(QStringLiteral("a part ended with %1").arg(status)));
    const BatchResult join = runBatch(dir.path(), QStringList{QStringLiteral("--join")} + dataFiles
                                                      + recordOptions(QStringLiteral("joined"), heldOut));
    QVERIFY(join.finished);
    QVERIFY2(join.exitCode == 3, join.err.constData());
    const QStringList expected = outputsOf(dir.filePath(QStringLiteral("one")), heldOut);
    const QStringList joined = outputsOf(dir.filePath(QStringLiteral("joined")), heldOut);
    // Both lists come from outputsOf(), so index i is the same kind of file in each. Whole
    // contents decide, the binary arrays included; splitting into lines only serves the failure
    // message.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(readAll(joined[i]) == readAll(expected[i]),
                 qPrintable(joined[i] + QStringLiteral(" differs: ")
                            + firstDifference(lines(readAll(joined[i])), lines(readAll(expected[i])))));
}

// The spoil text is matched literally in joinRefuses(). A row whose text fits no branch there
// leaves the parts good, and the test then fails because the join does not end with status 1.
void TestShardJoin::joinRefuses_data()
{
    QTest::addColumn<QString>("spoil"); // what is done to the parts of a good three-part run
    QTest::addColumn<QString>("problem");

    QTest::newRow("a part missing") << QStringLiteral("drop part 1")
                                    << QStringLiteral("part 1 of 3 is missing");
    QTest::newRow("a part given twice")
        << QStringLiteral("repeat part 2") << QStringLiteral("is given twice");
    QTest::newRow("a part of another run")
        << QStringLiteral("foreign part") << QStringLiteral("come from different runs");
    QTest::newRow("a part that failed")
        << QStringLiteral("break part 0") << QStringLiteral("failed (exit status 1)");
    QTest::newRow("a part that did not finish")
        << QStringLiteral("unrecord part 2") << QStringLiteral("the part did not finish");
    QTest::newRow("a part's lines changed since")
        << QStringLiteral("truncate part 1") << QStringLiteral("lines where its part wrote");
    QTest::newRow("a part's line edited since")
        << QStringLiteral("edit part 1") << QStringLiteral("its lines changed since its part wrote them");
    QTest::newRow("an output that is a part's own file")
        << QStringLiteral("join into part 0") << QStringLiteral("is a file of the parts");
    // The two spellings joined.data and ./joined.data differ as text but lead to one file, so
    // comparing the option values as strings would not catch this.
    QTest::newRow("a manifest named as the joined data file")
        << QStringLiteral("manifest as the data file")
        << QStringLiteral("-o joined.data and --manifest ./joined.data name the same file");
    QTest::newRow("a manifest named as an array")
        << QStringLiteral("manifest as an array")
        << QStringLiteral("--manifest joined-x.npy and --npy joined-x.npy name the same file");
}

// Refused with exit status 1, the reason on standard error, and no file written or replaced.
void TestShardJoin::joinRefuses()
{
    QFETCH(QString, spoil);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFoldersWithGaps(dir.path(), 6));
    QStringList folders;
    for (int i = 0; i < 6; ++i)
        folders.append(QStringLiteral("f%1").arg(i));
    // This has to come before runParts(), since the part itself must meet the bad bitmap and
    // record its failure. The other spoils change what finished parts left behind, or what the
    // join is told.
    if (spoil == QLatin1String("break part 0"))
        QVERIFY(writeAll(dir.filePath(QStringLiteral("f0/3.bmp")), "BM this is no bitmap"));
    QList<int> statuses;
    QStringList dataFiles = runParts(dir.path(), folders, 3, statuses);
    if (spoil == QLatin1String("drop part 1"))
        dataFiles.removeAll(QStringLiteral("part-1/p.data"));
    if (spoil == QLatin1String("repeat part 2"))
        dataFiles.append(QStringLiteral("part-2/p.data"));
    // The foreign part is also part 1 of 3, but of a list without f0. It takes the place of the
    // real part 1, so the join still sees parts 0, 1 and 2 once each and can refuse only because
    // the runs differ.
    if (spoil == QLatin1String("foreign part")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
        const BatchResult other =
            runBatch(dir.path(),
                     QStringList{QStringLiteral("--shard"), QStringLiteral("1/3"), QStringLiteral("--quiet"),
                                 QStringLiteral("-o"), QStringLiteral("other/p.data")}
                         + folders.mid(1));
        QVERIFY(other.finished);
        dataFiles.replace(dataFiles.indexOf(QStringLiteral("part-1/p.data")), QStringLiteral("other/p.data"));
    }
    // A part keeps its record beside its data file, under the data file's name with .shard added.
    // The data file itself stays whole here.
    if (spoil == QLatin1String("unrecord part 2"))
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("part-2/p.data.shard"))));
    if (spoil == QLatin1String("edit part 1")) {
        QByteArray lines = readAll(dir.filePath(QStringLiteral("part-1/p.data")));
        // The first byte always becomes a different one, and the file keeps its size and line
        // count, so only a check of the contents can notice. The local variable hides the helper
        // lines() within this block.
        lines[0] = lines[0] == '0' ? '1' : '0';
        QVERIFY(writeAll(dir.filePath(QStringLiteral("part-1/p.data")), lines));
    }
    if (spoil == QLatin1String("truncate part 1")) {
        QFile data(dir.filePath(QStringLiteral("part-1/p.data")));
        // A sample line takes 1813 bytes, so exactly the last line goes and the file still ends at
        // a line end. The line count gives it away, not a torn line.
        QVERIFY(data.resize(data.size() - 1813));
    }
    // An earlier file under the output's name shows whether a refused join replaces or empties it;
    // without one, only newly made files could be noticed.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("joined.data")), "an earlier data set\r\n"));
    QStringList outputs = recordOptions(QStringLiteral("joined"));
    if (spoil == QLatin1String("join into part 0"))
        outputs.replace(outputs.indexOf(QStringLiteral("joined.csv")), QStringLiteral("part-0/p.csv"));
    if (spoil == QLatin1String("manifest as the data file"))
        outputs.replace(outputs.indexOf(QStringLiteral("joined.csv")), QStringLiteral("./joined.data"));
    if (spoil == QLatin1String("manifest as an array"))
        outputs.replace(outputs.indexOf(QStringLiteral("joined.csv")), QStringLiteral("joined-x.npy"));
    // Read before the join, because in the "join into part 0" row this is the very file a join
    // that went ahead would overwrite.
    const QByteArray part0Manifest = readAll(dir.filePath(QStringLiteral("part-0/p.csv")));

    const BatchResult join =
        runBatch(dir.path(), QStringList{QStringLiteral("--join")} + dataFiles + outputs);
    QVERIFY(join.finished);
    QCOMPARE(join.exitCode, 1);
    QVERIFY2(join.err.contains(problem.toUtf8()), join.err.constData());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("joined.data"))), QByteArray("an earlier data set\r\n"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("part-0/p.csv"))), part0Manifest);
    // Only the earlier joined.data may match; a joined.csv, an array or a leftover whose name
    // begins with joined would show up as an extra entry.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("joined*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("joined.data")});
}

// Pictures of several parts may share one --pictures-to folder: each part names its own.
void TestShardJoin::partPicturesAreNamedByPart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two folders have no gaps, so both parts can end with 0.
    QVERIFY(writeFoldersWithGaps(dir.path(), 2));
    // The test does not make pics: the first part has to create it and the second to add to it.
    // The character part[0] is the part's number, giving p0.data and p1.data.
    for (const char *part : {"0/2", "1/2"}) {
        const BatchResult result =
            runBatch(dir.path(),
                     {QStringLiteral("--shard"), QLatin1String(part), QStringLiteral("--quiet"),
                      QStringLiteral("--pictures-to"), QStringLiteral("pics"), QStringLiteral("-o"),
                      QStringLiteral("p%1.data").arg(part[0]), QStringLiteral("f0"), QStringLiteral("f1")});
        QCOMPARE(result.exitCode, 0);
    }
    QStringList expected;
    // Each part numbers its pictures from 01 again, so the names run from p0-01-0.bmp to
    // p0-10-9.bmp and from p1-01-0.bmp to p1-10-9.bmp. Without the part's prefix the second part
    // would overwrite the first one's ten.
    for (int part = 0; part < 2; ++part)
        for (int digit = 0; digit <= 9; ++digit)
            expected.append(
                QStringLiteral("p%1-%2-%3.bmp").arg(part).arg(digit + 1, 2, 10, QLatin1Char('0')).arg(digit));
    expected.sort();
    QCOMPARE(QDir(dir.filePath(QStringLiteral("pics"))).entryList(QDir::Files), expected);
}

void TestShardJoin::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    const QString shard = QStringLiteral("--shard takes I/N, a part I from 0 to N - 1 of N parts, not '%1'");
    for (const char *value : {"3/3", "-1/2", "1", "a/b", "0/0", "1/"})
        QTest::addRow("--shard %s", value) << QStringList{QStringLiteral("--shard"), QLatin1String(value)}
                                           << shard.arg(QLatin1String(value));
    QTest::newRow("--shard with --sheet")
        << QStringList{QStringLiteral("--shard"), QStringLiteral("0/2"), QStringLiteral("--sheet"),
                       QStringLiteral("s.png")}
        << QStringLiteral("option '--sheet' cannot be used with '--shard': make it from the joined data set");
    QTest::newRow("--shard with a manifest named as the part's record")
        << QStringList{QStringLiteral("--shard"),    QStringLiteral("0/2"),
                       QStringLiteral("-o"),         QStringLiteral("p.data"),
                       QStringLiteral("--manifest"), QStringLiteral("p.data.shard")}
        << QStringLiteral("--manifest p.data.shard and the part's record p.data.shard name the same file");
    // No -o is given, so the record takes its name from the default output test.data, and the
    // clash must be found for that name as well.
    QTest::newRow("--shard with held-out samples named as the part's record")
        << QStringList{QStringLiteral("--shard"),       QStringLiteral("1/2"),
                       QStringLiteral("--test-share"),  QStringLiteral("50"),
                       QStringLiteral("--test-output"), QStringLiteral("test.data.shard")}
        << QStringLiteral(
               "--test-output test.data.shard and the part's record test.data.shard name the same file");
    // The option is given in its short form, and the message names it in its long form.
    QTest::newRow("--join with a run's option")
        << QStringList{QStringLiteral("--join"), QStringLiteral("-j"), QStringLiteral("2"),
                       QStringLiteral("p.data")}
        << QStringLiteral("option '--jobs' cannot be used with '--join'");
    QTest::newRow("--join of nothing") << QStringList{QStringLiteral("--join")}
                                       << QStringLiteral("--join needs the data files of the parts to join");
}

// Bad usage: exit status 2 and the problem, before anything is read or written.
void TestShardJoin::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is empty and files such as p.data do not exist, so the expected problem can come
    // only from looking at the arguments, not from a failed read.
    const BatchResult result = runBatch(dir.path(), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 2);
    // value(0) gives an empty string if standard error is empty, so the comparison fails with a
    // message instead of reading past the end of the list.
    QCOMPARE(lines(result.err).value(0), QStringLiteral("digitprep-batch: ") + problem);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(TestShardJoin)
#include "tst_shardjoin.moc"
