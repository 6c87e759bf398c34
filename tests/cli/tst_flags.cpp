/*
 * Runs the digitprep-batch program on synthetic digit folders with known faults planted in them
 * and checks what its flags say in the manifest, on the sheet, in the report and in the closing
 * messages. The folders are made once, before the first test, and the runs only read them, so
 * changing a planted fault changes the expected values of several tests. Those runs write their
 * outputs beside the folders, and the test then reads them back. The test of hostile names and the
 * one of refused options run the program in directories of their own.
 */
#include "batchprocess.h"
#include "bmpbuilder.h"
#include "pngbytes.h"
#include "writerfolders.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

namespace {

// The CSV rows of a manifest without quoted line ends, each split at its commas.
QList<QStringList> csvRows(const QByteArray &manifest)
{
    QList<QStringList> rows;
    // Empty pieces are dropped between lines but kept between commas: the line end after the last
    // row adds no row, while an empty duplicate_of still takes its place, so later columns keep
    // their index.
    for (const QString &line : QString::fromUtf8(manifest).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char(',')));
    return rows;
}

} // namespace

// Qt Test calls initTestCase() first and then the other slots in the order declared; a slot with a
// _data twin runs once for each row the twin adds.
class TestFlags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void plantedFaultsAreFlagged_data();
    void plantedFaultsAreFlagged();
    void dataFileIsTheSameWithFlags();
    void flagsDoNotDependOnTheGridShape();
    void copyAcrossTheSplitNamesItsSample();
    void sheetFramesTheFlaggedCells();
    void healthEndsTheRun();
    void singleFolderHasNoHealth();
    void reportShowsHostileNamesAsText();
    void badReportOptionsAreRefused_data();
    void badReportOptionsAreRefused();

private:
    QTemporaryDir dir_;
    // Folder names relative to dir_, in writer order. The runs pass them in this order, which
    // fixes every sample's number.
    QStringList writers_;
};

// Twelve writers' folders: writer 5 saved their 3 and 8 under each other's names, writer 7's 2
// is a drawing of a 6, writer 9's 4 is writer 1's file again and writer 10's 5 writer 2's
// picture as a PNG; writer 11's 0 is a blank page and their 1 a black one.
void TestFlags::initTestCase()
{
    QVERIFY(dir_.isValid());
    for (int writer = 0; writer < 12; ++writer) {
        // Two digits with a leading zero, as in writer05. The split test depends on the exact
        // name, since its hash decides on which side a folder falls.
        const QString folder = QStringLiteral("writer%1").arg(writer, 2, 10, QLatin1Char('0'));
        QVERIFY(QDir(dir_.path()).mkdir(folder));
        writers_.append(folder);
        for (int digit = 0; digit < 10; ++digit) {
            // The file name keeps digit, while shown is what the picture depicts. They differ for
            // writer 5 only, where 11 - 3 = 8 and 11 - 8 = 3 exchange the two.
            int shown = digit;
            if (writer == 5 && (digit == 3 || digit == 8))
                shown = 11 - digit;
            // A drawing no folder holds.
            QImage image = writer == 7 && digit == 2 ? drawing(6, 30) : drawing(shown, writer);
            if (writer == 11 && digit == 0)
                image = whitePage(60, 60);
            // The page is black up to its border, which is why this one sample expects both full
            // and edges.
            if (writer == 11 && digit == 1)
                image.fill(Qt::black);
            QByteArray bytes = buildBmp(image, BmpKind::Rgb24);
            // Building writer 1's drawing again gives the same bytes as the file already in
            // writer01.
            if (writer == 9 && digit == 4)
                bytes = buildBmp(drawing(4, 1), BmpKind::Rgb24);
            // The name still ends in .bmp although the content is PNG. The bytes differ from
            // writer02/5.bmp while the picture is the same, so comparing file bytes alone would
            // miss this copy.
            if (writer == 10 && digit == 5)
                bytes = pngBytes(drawing(5, 2));
            QVERIFY(writeFile(dir_.filePath(QStringLiteral("%1/%2.bmp").arg(folder).arg(digit)), bytes));
        }
    }
}

// The line is the sample's number, 10 * writer + digit + 1, as each folder adds its ten digits in
// order: writer 5's 3 is 50 + 3 + 1 = 54. The duplicateOf numbers count the same way, so writer
// 1's 4 is 15 and writer 2's 5 is 26.
void TestFlags::plantedFaultsAreFlagged_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("duplicateOf");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("agreement");
    // Writer 5's 3.bmp shows an 8, so the suggestion is the digit seen and not the one in the file
    // name. The same writer's 8 is wrong in the opposite direction, which makes the pair swapped
    // and not just suspect.
    QTest::newRow("a 3 saved as 8") << 54 << "suspect swapped"
                                    << ""
                                    << "8"
                                    << "0.55";
    QTest::newRow("an 8 saved as 3") << 59 << "suspect swapped"
                                     << ""
                                     << "3"
                                     << "0.55";
    // Writer 7's own 6 is in order, so there is no partner for a swap and the sample stays merely
    // suspect.
    QTest::newRow("a 6 saved as 2") << 73 << "suspect"
                                    << ""
                                    << "6"
                                    << "1";
    QTest::newRow("a file copied") << 95 << "duplicate"
                                   << "15"
                                   << ""
                                   << "";
    QTest::newRow("a picture saved again as PNG") << 106 << "duplicate"
                                                  << "26"
                                                  << ""
                                                  << "";
    QTest::newRow("a blank page") << 111 << "blank"
                                  << ""
                                  << ""
                                  << "";
    // One sample can carry several flags, joined by a space in the one column.
    QTest::newRow("a black page") << 112 << "full edges"
                                  << ""
                                  << ""
                                  << "";
    // Of two equal pictures the earlier one keeps its flags empty; the later one points back to
    // it.
    QTest::newRow("the copied file itself") << 15 << ""
                                            << ""
                                            << ""
                                            << "";
    QTest::newRow("a sound 3") << 44 << ""
                               << ""
                               << ""
                               << "";
}

// Runs the program afresh for each row and checks that sample's four flag columns, then counts the
// flagged samples of the whole manifest, so that a false alarm anywhere fails the row too.
void TestFlags::plantedFaultsAreFlagged()
{
    QFETCH(int, line);
    QFETCH(QString, flags);
    QFETCH(QString, duplicateOf);
    QFETCH(QString, suggested);
    QFETCH(QString, agreement);
    const BatchResult result =
        runBatch(dir_.path(),
                 QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                             QStringLiteral("--flags"), QStringLiteral("--manifest"), QStringLiteral("m.csv")}
                     + writers_);
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    const QList<QStringList> rows = csvRows(readAll(dir_.filePath(QStringLiteral("m.csv"))));
    // The header and 12 * 10 samples. The header sits at index 0, so a sample's number is also its
    // index in rows, which the check of row[0] confirms.
    QCOMPARE(rows.size(), 121);
    // The flags follow the manifest's own columns.
    const qsizetype own = rows[0].indexOf(QStringLiteral("flags"));
    // mid() runs to the end of the row, so this also proves that no column follows agreement.
    QCOMPARE(rows[0].mid(own), (QStringList{QStringLiteral("flags"), QStringLiteral("duplicate_of"),
                                            QStringLiteral("suggested"), QStringLiteral("agreement")}));
    const QStringList &row = rows[line];
    QCOMPARE(row[0], QString::number(line));
    QCOMPARE(row.mid(own), (QStringList{flags, duplicateOf, suggested, agreement}));
    // Nothing else is flagged.
    QStringList flagged;
    // The header is left out, as its cell in this column holds the word flags and would count as
    // an eighth.
    for (const QStringList &other : rows.mid(1))
        if (!other[own].isEmpty())
            flagged.append(other[0] + QLatin1Char(' ') + other[own]);
    // Samples 54, 59, 73, 95, 106, 111 and 112; a sample with two flags counts once.
    QVERIFY2(flagged.size() == 7, qPrintable(flagged.join(QStringLiteral(", "))));
}

void TestFlags::dataFileIsTheSameWithFlags()
{
    const QStringList plain = QStringList{QStringLiteral("--quiet"),    QStringLiteral("--no-pictures"),
                                          QStringLiteral("--manifest"), QStringLiteral("plain.csv"),
                                          QStringLiteral("-o"),         QStringLiteral("plain.data")}
                              + writers_;
    const QStringList flagged = QStringList{QStringLiteral("--quiet"),    QStringLiteral("--no-pictures"),
                                            QStringLiteral("--manifest"), QStringLiteral("flagged.csv"),
                                            QStringLiteral("--report"),   QStringLiteral("flagged.html"),
                                            QStringLiteral("-o"),         QStringLiteral("flagged.data")}
                                + writers_;
    const BatchResult first = runBatch(dir_.path(), plain);
    const BatchResult second = runBatch(dir_.path(), flagged);
    QVERIFY2(first.finished && first.exitCode == 0, first.err.constData());
    QVERIFY2(second.finished && second.exitCode == 0, second.err.constData());
    const QByteArray data = readAll(dir_.filePath(QStringLiteral("plain.data")));
    // One line per sample, the flagged ones among them. Without this count two empty files would
    // also compare equal.
    QCOMPARE(data.count('\n'), 120);
    QVERIFY(readAll(dir_.filePath(QStringLiteral("flagged.data"))) == data);
    // The manifest's own columns are as they were; the flags follow them.
    const QList<QStringList> before = csvRows(readAll(dir_.filePath(QStringLiteral("plain.csv"))));
    const QList<QStringList> after = csvRows(readAll(dir_.filePath(QStringLiteral("flagged.csv"))));
    QCOMPARE(after.size(), before.size());
    // Each row is cut to the length of its plain counterpart, so columns added at the end are
    // allowed but a moved or altered one is not.
    for (qsizetype index = 0; index < before.size(); ++index)
        QCOMPARE(after[index].mid(0, before[index].size()), before[index]);
    QVERIFY(readAll(dir_.filePath(QStringLiteral("flagged.html"))).startsWith("<!DOCTYPE html>"));
}

// The flags come from the default 16 x 16 binary grid, whatever shape the data file's grids
// take: the same flags, copies, suggestions and shares for every shape.
void TestFlags::flagsDoNotDependOnTheGridShape()
{
    // Makes one run with the given shape options and returns the last four columns of every
    // manifest row, header included. The next call overwrites shaped.csv, so the rows are read
    // before returning.
    const auto flagColumns = [this](const QStringList &shape) {
        const BatchResult result =
            runBatch(dir_.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                              QStringLiteral("--flags"), QStringLiteral("--manifest"),
                                              QStringLiteral("shaped.csv"), QStringLiteral("-o"),
                                              QStringLiteral("shaped.data")}
                                      + shape + writers_);
        // A failed run gives one row with the error text, which cannot equal the 121 rows of a
        // good run.
        if (!result.finished || result.exitCode != 0)
            return QList<QStringList>{{QString::fromUtf8(result.err)}};
        QList<QStringList> columns;
        for (const QStringList &row : csvRows(readAll(dir_.filePath(QStringLiteral("shaped.csv")))))
            columns.append(row.mid(row.size() - 4));
        return columns;
    };
    const QList<QStringList> plain = flagColumns({});
    QCOMPARE(plain.size(), 121);
    QCOMPARE(flagColumns({QStringLiteral("--grid"), QStringLiteral("28"), QStringLiteral("--grey")}), plain);
    QCOMPARE(flagColumns({QStringLiteral("--normalise"), QStringLiteral("--grid"), QStringLiteral("8")}),
             plain);
}

// With 85 % held out, writer 2 alone trains (SHA-256 of "writer02" gives 9513 of 10000), so
// its 5 is line 6 of the data file, while writer 10's copy of it is held out: the copy names
// the original by its sample number, 26, which no other sample shares, not by a line that the
// held-out file has too.
void TestFlags::copyAcrossTheSplitNamesItsSample()
{
    const BatchResult result =
        runBatch(dir_.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                          QStringLiteral("--flags"), QStringLiteral("--manifest"),
                                          QStringLiteral("split.csv"), QStringLiteral("--test-share"),
                                          QStringLiteral("85"), QStringLiteral("--test-output"),
                                          QStringLiteral("held.data")}
                                  + writers_);
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    const QList<QStringList> rows = csvRows(readAll(dir_.filePath(QStringLiteral("split.csv"))));
    const QStringList header = rows[0];
    // Finds the column by its title, so the checks do not depend on where the split's columns
    // stand.
    const auto field = [&header](const QStringList &row, const char *name) {
        return row[header.indexOf(QLatin1String(name))];
    };
    const auto rowOf = [&](const QString &file) {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const QStringList &row) { return row[3] == file; });
    };
    const QStringList copy = rowOf(QStringLiteral("writer10/5.bmp"));
    const QStringList original = rowOf(QStringLiteral("writer02/5.bmp"));
    QCOMPARE(field(copy, "set"), QStringLiteral("test"));
    QCOMPARE(field(original, "set"), QStringLiteral("train"));
    QCOMPARE(field(original, "line"), QStringLiteral("6"));
    QCOMPARE(field(original, "sample"), QStringLiteral("26"));
    QCOMPARE(field(copy, "flags"), QStringLiteral("duplicate"));
    QCOMPARE(field(copy, "duplicate_of"), QStringLiteral("26"));
}

// Each planted fault's cell on the sheet is framed in its flag's colour: the frame line above
// the cell of a writer's digit, a row per writer and a column per digit after the labels.
void TestFlags::sheetFramesTheFlaggedCells()
{
    const BatchResult result =
        runBatch(dir_.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                          QStringLiteral("--flags"), QStringLiteral("--sheet"),
                                          QStringLiteral("flagged.png")}
                                  + writers_);
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    const QImage sheet(dir_.filePath(QStringLiteral("flagged.png")));
    QVERIFY(!sheet.isNull());
    // Pixels from the left edge to the first cell, and from one cell to the next. For writer 5's 3
    // the probe is at x = 77 + 3 * 33 + 16 = 192 and y = 5 * 33 = 165.
    constexpr int kCellsLeft = 77;
    constexpr int kPitch = 33;
    const auto frameAbove = [&](int writer, int digit) {
        return sheet.pixel(kCellsLeft + digit * kPitch + kPitch / 2, writer * kPitch);
    };
    // This sample is suspect as well, yet the frame has the colour of swapped: a cell with two
    // flags shows one of them.
    QCOMPARE(frameAbove(5, 3), qRgb(0xe3, 0x17, 0xc8));  // swapped
    QCOMPARE(frameAbove(7, 2), qRgb(0xd6, 0x27, 0x28));  // suspect
    QCOMPARE(frameAbove(9, 4), qRgb(0xff, 0x7f, 0x0e));  // duplicate
    QCOMPARE(frameAbove(11, 0), qRgb(0x1f, 0x77, 0xb4)); // blank
    QCOMPARE(frameAbove(11, 1), qRgb(0x2c, 0xa0, 0x2c)); // full, before edges
    // Writer 3's 3 has no flag, so the probe finds the sheet's ordinary grey line.
    QCOMPARE(frameAbove(3, 3), qRgb(128, 128, 128));
}

void TestFlags::healthEndsTheRun()
{
    const BatchResult result =
        runBatch(dir_.path(), QStringList{QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                                          QStringLiteral("--flags")}
                                  + writers_);
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    // The 118 are the 120 samples less writer 11's two pages without a drawing; the copies still
    // count. 115 / 118 is 97.46 %, printed as 97.5, and the three misses are writer 7's 2 and
    // writer 5's 3 and 8. The second line counts flags and not samples: 1 + 1 + 1 + 2 + 3 + 2 = 10
    // on seven samples.
    QCOMPARE(lines(result.err),
             (QStringList{QStringLiteral(
                              "digitprep-batch: health: 1-NN accuracy across groups 97.5 % (115 of 118 "
                              "samples, 12 groups); most confused: 2 as 6 (1), 3 as 8 (1), 8 as 3 (1)"),
                          QStringLiteral("digitprep-batch: flags: 1 blank, 1 full, 1 edges, 2 duplicate, 3 "
                                         "suspect, 2 swapped")}));
}

// Health compares groups with each other, so a single folder leaves nothing to compare with. The
// run must still succeed and say why the figure is missing.
void TestFlags::singleFolderHasNoHealth()
{
    const BatchResult result =
        runBatch(dir_.path(), {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                               QStringLiteral("--flags"), writers_[3]});
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    QVERIFY2(result.err.startsWith(
                 "digitprep-batch: health: unavailable, the set has 1 group with a drawing"),
             result.err.constData());
}

void TestFlags::reportShowsHostileNamesAsText()
{
    QTemporaryDir hostile;
    QVERIFY(hostile.isValid());
    const QString folder = QStringLiteral("<img src=x onerror=alert(1)>");
    for (int writer = 0; writer < 2; ++writer) {
        const QString path = hostile.filePath(folder + QString::number(writer));
        QVERIFY(QDir().mkdir(path));
        // The blank 4 in both folders is there to be flagged, which brings the folder names into
        // the report.
        for (int digit = 0; digit < 10; ++digit)
            QVERIFY(
                writeFile(QStringLiteral("%1/%2.bmp").arg(path).arg(digit),
                          buildBmp(digit == 4 ? whitePage(30, 30) : drawing(digit, writer), BmpKind::Rgb24)));
    }
    const BatchResult result =
        runBatch(hostile.path(),
                 {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"), QStringLiteral("--report"),
                  QStringLiteral("r.html"), folder + QLatin1Char('0'), folder + QLatin1Char('1')});
    QVERIFY2(result.finished && result.exitCode == 0, result.err.constData());
    const QByteArray html = readAll(hostile.filePath(QStringLiteral("r.html")));
    // The escaped name must be present as well as the raw one absent, or a report that left the
    // name out would pass.
    QVERIFY(html.contains("&lt;img src=x onerror=alert(1)&gt;0/4.bmp"));
    QVERIFY(!html.contains("<img src=x"));
    // One figure for each blank 4; the 18 drawings bring none.
    QCOMPARE(html.count("<figure"), 2);
}

void TestFlags::badReportOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no file name") << QStringList{QStringLiteral("--report=")}
                                  << "option '--report' needs a file name";
    // The data file is called test.data when no -o is given, so this clash needs only the one
    // option.
    QTest::newRow("over the data file")
        << QStringList{QStringLiteral("--report"), QStringLiteral("test.data")} << "test.data";
    QTest::newRow("over the manifest") << QStringList{QStringLiteral("--report"), QStringLiteral("m.csv"),
                                                      QStringLiteral("--manifest"), QStringLiteral("m.csv")}
                                       << "m.csv";
    // A part sees its own samples only; the flags are for the joined set.
    QTest::newRow("flags of a shard")
        << QStringList{QStringLiteral("--flags"), QStringLiteral("--shard"), QStringLiteral("0/2")}
        << "option '--flags' cannot be used with '--shard'";
    // The options stand in the other order here and --shard takes its value after an equals sign;
    // neither may matter.
    QTest::newRow("report of a shard")
        << QStringList{QStringLiteral("--shard=1/2"), QStringLiteral("--report"), QStringLiteral("r.html")}
        << "option '--report' cannot be used with '--shard'";
}

void TestFlags::badReportOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    // A new, empty directory, so that the last check can tell that the refused run wrote no file
    // at all. The input is a good folder, which leaves the options as the only reason to refuse.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const BatchResult result = runBatch(work.path(), arguments + QStringList{dir_.filePath(writers_[0])});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(problem.toUtf8()), result.err.constData());
    QVERIFY(QDir(work.path()).entryList(QDir::Files).isEmpty());
}

// Starts without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestFlags)
#include "tst_flags.moc"
