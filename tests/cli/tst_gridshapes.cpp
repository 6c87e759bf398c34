// digitprep-batch's grids beyond the default: --grid, --grey and --normalise through the data
// lines, the NumPy arrays, the pictures, --show and the settings file, and the reduction's NumPy
// reference in docs/reference.md run against them.

#include "batchprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

namespace {

// For 16 cells and digit 3 this is FOLDER/16x16-3.bmp, the name under which the program saves a
// picture beside its source.
QString picturePath(const QString &folder, int cells, int digit)
{
    return QStringLiteral("%1/%2x%2-%3.bmp").arg(folder).arg(cells).arg(digit);
}

// The fields of a data line before its label, each "d.dddd" as ten-thousandths.
QList<int> gridFields(const QString &line, int cells)
{
    QList<int> fields;
    const QStringList texts = line.split(QLatin1Char(' '));
    for (int i = 0; i < cells * cells && i < texts.size(); ++i) {
        const QString &text = texts[i];
        // "0.5020" becomes 0 * 10000 + 5020 = 5020 and "1.0000" becomes 10000, whole numbers that
        // compare exactly. A text of another length or without the point becomes -1, which no
        // share can be.
        const bool shaped = text.size() == 6 && text[1] == QLatin1Char('.');
        fields.append(shaped ? text.left(1).toInt() * 10000 + text.mid(2).toInt() : -1);
    }
    return fields;
}

} // namespace

// Each test runs digitprep-batch in a fresh directory on small sets of digits and compares the
// outputs with each other, with a second run or with the documented Python code.
class TestGridShapes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void shapeFollowsThroughEveryOutput_data();
    void shapeFollowsThroughEveryOutput();
    void greyIsAboveZeroExactlyWhereTheDefaultHasInk();
    void referenceImplementationReproducesTheGrids_data();
    void referenceImplementationReproducesTheGrids();
    void badGrid_data();
    void badGrid();
    void picturesFolderNamedWithPercentSigns();
    void shardsOfShapedGridsJoinToTheWholeRun();
    void everyNumberOfThreadsWritesTheSameBytes();

private:
    QString work() const { return dir_->path(); }
    // The sample digits, copied into work()/NAME.
    QString sampleDigits(const QString &name) const;
    // Ten digits of random ink, 5 to 14 pixels wide: crops smaller than most grids.
    QString tinyDigits(const QString &name) const;

    // Replaced by init(); replacing it deletes the earlier directory with all its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before each test function and each data row, so a file found in work() comes
// from that row's own runs. The checks that a file is absent depend on it.
void TestGridShapes::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Returns the folder's path, or an empty string when it cannot be made. The runs save their
// pictures into this folder as well, which is why the samples are copied and not used in place.
QString TestGridShapes::sampleDigits(const QString &name) const
{
    const QString folder = work() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        return QString();
    for (int digit = 0; digit <= 9; ++digit)
        QFile::copy(sampleDigitPath(digit), folder + QStringLiteral("/%1.bmp").arg(digit));
    return folder;
}

QString TestGridShapes::tinyDigits(const QString &name) const
{
    const QString folder = work() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        return QString();
    // The fixed seed gives the same pictures every time, so a failure can be repeated.
    QRandomGenerator random(29);
    for (int digit = 0; digit <= 9; ++digit) {
        // Digit 0 is 5 pixels wide and digit 9 is 14, all 9 high. On a grid of 16 or more a cell
        // therefore covers less than one pixel each way.
        QImage picture(5 + digit, 9, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // About one pixel in three is dark, 0 to 127, and the others are 128 to 255, so
                // neighbouring cells hold different amounts of ink.
                const int grey = random.bounded(3) == 0 ? int(random.bounded(128))
                                                        : 128 + int(random.bounded(128));
                picture.setPixel(x, y, qRgb(grey, grey, grey));
            }
        picture.save(folder + QStringLiteral("/%1.bmp").arg(digit), "BMP");
    }
    return folder;
}

// The last three columns are what the options should come to. An option left out shows its
// default: 16 cells, binary fields, no normalising.
void TestGridShapes::shapeFollowsThroughEveryOutput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<bool>("normalise");

    QTest::newRow("--grid 28") << args({"--grid", "28"}) << 28 << false << false;
    QTest::newRow("--grey") << args({"--grey"}) << 16 << true << false;
    QTest::newRow("--grid=8 --grey --normalise")
        << args({"--grid=8", "--grey", "--normalise"}) << 8 << true << true;
    QTest::newRow("--normalise") << args({"--normalise"}) << 16 << false << true;
    QTest::newRow("--grid 64 --grey") << args({"--grid", "64", "--grey"}) << 64 << true << false;
}

// Follows one grid through every output: each cell's field in the data line is the measure for the
// NumPy byte, the picture's pixel and the character printed by --show.
void TestGridShapes::shapeFollowsThroughEveryOutput()
{
    QFETCH(QStringList, options);
    QFETCH(int, cells);
    QFETCH(bool, grey);
    QFETCH(bool, normalise);
    const QString images = sampleDigits(QStringLiteral("img"));
    const BatchResult run = runBatch(work(), options + args({"--show", "--npy", "d", "--manifest", "m.csv"})
                                                 + QStringList{images});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());

    // CR LF is reduced to LF first, so that no CR counts in the line length checked below.
    const QStringList dataLines = lines(readAll(work() + QStringLiteral("/test.data")).replace("\r\n", "\n"));
    QCOMPARE(dataLines.size(), 10);
    const NpyArray x = readNpy(readAll(work() + QStringLiteral("/d-x.npy")));
    QVERIFY2(x.header.contains(QStringLiteral("'shape': (10, %1, %1)").arg(cells).toLatin1()),
             x.header.constData());
    QCOMPARE(x.data.size(), 10 * cells * cells);
    const QStringList shown = lines(run.out);
    bool anyPartCell = false;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString &line = dataLines[digit];
        // A field takes 7 characters with its space, and 19 are left for the label: 16 cells
        // across make 256 * 7 + 19 = 1811. This is checked before the cells, since gridFields()
        // returns fewer entries for a short line.
        QCOMPARE(line.size(), cells * cells * 7 + 19);
        const QList<int> fields = gridFields(line, cells);
        const QImage picture(picturePath(images, cells, digit));
        QCOMPARE(picture.size(), QSize(cells, cells));
        // The rows of the printed grid begin seven lines below the digit's heading.
        const qsizetype firstRow = shown.indexOf(QStringLiteral("-- %1 --").arg(digit)) + 7;
        for (int i = 0; i < cells * cells; ++i) {
            const int field = fields[i];
            // QByteArray holds plain chars, which are signed on many platforms; without quint8 a
            // level of 200 would read as -56 there.
            const int level = quint8(x.data[digit * cells * cells + i]);
            const QString where =
                QStringLiteral("digit %1, cell %2: field %3, byte %4").arg(digit).arg(i).arg(field).arg(level);
            QVERIFY2(field >= 0 && field <= 10000, qPrintable(where));
            QVERIFY2(grey || field == 0 || field == 10000, qPrintable(where));
            // Remembers whether any cell was partly inked, over all ten digits, since a single
            // grey grid need not prove it.
            anyPartCell = anyPartCell || (field > 0 && field < 10000);
            // The byte is the same share at 255 steps, above 0 exactly where the field is: 1 for
            // a share that would round to 0 (below 0.5/255, a field of 19 at most).
            QVERIFY2((level > 0) == (field > 0), qPrintable(where));
            // The tolerance is half a step of 255 plus half of the field's last decimal place,
            // about 0.00201. A field of 10 is a share of 0.001, or 0.255 steps, and is raised to
            // byte 1; the difference of 0.0029 is then too large, so byte 1 has its own case. A
            // binary byte is 1 for ink and 0 for none, not 255.
            QVERIFY2(grey ? std::abs(level / 255.0 - field / 10000.0) <= 0.5 / 255 + 0.00005
                                || (level == 1 && field <= 20)
                          : level == (field > 0),
                     qPrintable(where));
            // The picture has dark ink on white, so it is the inverse of the byte: level 200 is
            // drawn as grey 55. A binary picture holds only 0 and 255.
            const int pictureGrey = qRed(picture.pixel(i % cells, i / cells));
            QVERIFY2(pictureGrey == (grey ? 255 - level : (field > 0 ? 0 : 255)), qPrintable(where));
            // A cell with the least share of ink already prints as '#', in grey grids too.
            QVERIFY2(shown.value(firstRow + i / cells).at(i % cells)
                         == (field > 0 ? QLatin1Char('#') : QLatin1Char('.')),
                     qPrintable(where));
        }
        // The loop looks at the first cells characters of each row only; the length of the last
        // row shows that the rows are not wider.
        QCOMPARE(shown.value(firstRow + cells - 1).size(), cells);
        // A run in another shape must not leave pictures under the default shape's names.
        QCOMPARE(QFileInfo::exists(images + QStringLiteral("/16x16-%1.bmp").arg(digit)), cells == 16);
    }
    // Grey runs must show at least one share between 0 and 1, or a program that ignored --grey
    // would pass the checks above; binary runs must show none.
    QCOMPARE(anyPartCell, grey);

    // The settings file takes its name from the manifest: m.csv gives m.settings.json.
    const QJsonObject settings =
        QJsonDocument::fromJson(readAll(work() + QStringLiteral("/m.settings.json"))).object();
    QCOMPARE(settings.value(QStringLiteral("grid")).toInt(), cells);
    QCOMPARE(settings.value(QStringLiteral("fields")).toString(),
             grey ? QStringLiteral("grey") : QStringLiteral("binary"));
    QCOMPARE(settings.value(QStringLiteral("normalise")).toBool(), normalise);
    // The box is recorded only when the run normalises, so its mere presence tells the two kinds
    // of run apart.
    QCOMPARE(settings.contains(QStringLiteral("normalise_box")), normalise);
    QCOMPARE(settings.value(QStringLiteral("ink_threshold")).toInt(), 255);
}

// The grey shares are above 0 exactly where the default grid has ink, and "--grid 16" alone
// leaves every byte of the default run as it was.
void TestGridShapes::greyIsAboveZeroExactlyWhereTheDefaultHasInk()
{
    const QStringList folders{sampleDigits(QStringLiteral("img")), tinyDigits(QStringLiteral("tiny"))};
    QVERIFY(runBatch(work(), args({"--no-pictures", "--grey", "-o", "grey.data"}) + folders).exitCode == 0);
    QVERIFY(runBatch(work(), args({"--grid", "16", "-o", "sixteen.data"}) + folders).exitCode == 0);
    // These are the pictures of the "--grid 16" run, as the grey run saves none. They must be read
    // before the next run, which writes the same names again.
    QByteArray pictures;
    for (const QString &folder : folders)
        for (int digit = 0; digit <= 9; ++digit)
            pictures += readAll(picturePath(folder, 16, digit));
    QVERIFY(runBatch(work(), folders).exitCode == 0);

    const QByteArray plain = readAll(work() + QStringLiteral("/test.data"));
    QCOMPARE(readAll(work() + QStringLiteral("/sixteen.data")), plain);
    QByteArray picturesAgain;
    for (const QString &folder : folders)
        for (int digit = 0; digit <= 9; ++digit)
            picturesAgain += readAll(picturePath(folder, 16, digit));
    QCOMPARE(picturesAgain, pictures);

    // The replacement works on a copy, because plain keeps the file's exact bytes for the
    // comparison above.
    const QStringList plainLines = lines(QByteArray(plain).replace("\r\n", "\n"));
    const QStringList greyLines = lines(readAll(work() + QStringLiteral("/grey.data")).replace("\r\n", "\n"));
    QCOMPARE(greyLines.size(), 20);
    for (int i = 0; i < 20; ++i) {
        const QList<int> plainFields = gridFields(plainLines[i], 16);
        const QList<int> greyFields = gridFields(greyLines[i], 16);
        // A grey field counts as ink from 1 ten-thousandth on, while a binary one is either 0 or
        // 10000; 256 is 16 * 16 cells.
        for (int cell = 0; cell < 256; ++cell)
            QVERIFY2((greyFields[cell] > 0) == (plainFields[cell] == 10000),
                     qPrintable(QStringLiteral("line %1, cell %2: %3 and %4")
                                    .arg(i + 1)
                                    .arg(cell)
                                    .arg(greyFields[cell])
                                    .arg(plainFields[cell])));
        // The 19 characters after the fields are the label, which grey must leave alone.
        QCOMPARE(greyLines[i].right(19), plainLines[i].right(19));
    }
}

void TestGridShapes::referenceImplementationReproducesTheGrids_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("grey");
    QTest::newRow("default") << QStringList() << 16 << false;
    QTest::newRow("--grey") << args({"--grey"}) << 16 << true;
    QTest::newRow("--grid 28 --grey") << args({"--grid", "28", "--grey"}) << 28 << true;
    QTest::newRow("--grid 8") << args({"--grid", "8"}) << 8 << false;
    QTest::newRow("--grid 64 --grey") << args({"--grid", "64", "--grey"}) << 64 << true;
}

// The Python block of the reference's section on the reduction, run as a user would run it on
// the files the program wrote: each line's grid and each NumPy grid, for sample digits and for
// crops smaller than the grid.
void TestGridShapes::referenceImplementationReproducesTheGrids()
{
    QFETCH(QStringList, options);
    QFETCH(int, cells);
    QFETCH(bool, grey);
    // Without the interpreter the test is skipped and not failed, as it checks the documentation's
    // code by running it.
    if (!QFileInfo::exists(debianPython()))
        QSKIP("python3 is not installed (tools/install-deps.sh test installs it)");
    const QString reference =
        QString::fromUtf8(readAll(QStringLiteral(DIGITPREP_SOURCE_DIR "/docs/reference.md")));
    // The search starts at the section's heading, so that a Python block earlier in the document
    // is not taken by mistake.
    const QString section = reference.mid(reference.indexOf(QStringLiteral("## The reduction to a grid")));
    const qsizetype start = section.indexOf(QStringLiteral("```python\n"));
    const qsizetype end = section.indexOf(QStringLiteral("\n```\n"), start);
    QVERIFY2(start >= 0 && end > start, "no Python block in the reference's section on the reduction");
    // The opening fence with its line end is 10 characters long. The end mark starts with the line
    // end of the block's last line, and the + 1 keeps that line end in the code.
    const QString code = section.mid(start + 10, end - start - 10 + 1);

    const QStringList folders{sampleDigits(QStringLiteral("img")), tinyDigits(QStringLiteral("tiny"))};
    const BatchResult run =
        runBatch(work(), options + args({"--quiet", "--no-pictures", "--npy", "d"}) + folders);
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Appended to the documented block, which has to define np, read_bmp24, ink_bounds, cell_ink,
    // fields and npy_cells; renaming one there breaks this test. Lines are counted folder by
    // folder and digit by digit, so the second folder's 3 is index 13. Opening with newline=""
    // keeps the CR LF that the split looks for.
    const QString check = QStringLiteral(R"py(
import sys
cells, grey, folders = int(sys.argv[1]), sys.argv[2] == "grey", sys.argv[3:]
lines = open("test.data", newline="").read().split("\r\n")
x = np.load("d-x.npy")
for i, (folder, digit) in enumerate((f, d) for f in folders for d in range(10)):
    plane = read_bmp24("%s/%d.bmp" % (folder, digit))
    ink, area = cell_ink(plane, ink_bounds(plane), cells)
    assert lines[i].startswith(fields(ink, area, grey)), "line %d, %s/%d.bmp" % (i + 1, folder, digit)
    assert (x[i] == npy_cells(ink, area, grey)).all(), "array %d, %s/%d.bmp" % (i, folder, digit)
    assert len(lines[i]) == 7 * cells * cells + 19
print(len(x))
)py");
    QProcess python;
    // The script opens test.data and d-x.npy by bare name, so it has to start where the run wrote
    // them.
    python.setWorkingDirectory(work());
    python.start(debianPython(), QStringList{QStringLiteral("-c"), code + check, QString::number(cells),
                                             grey ? QStringLiteral("grey") : QStringLiteral("binary")}
                                     + folders);
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Two folders of ten digits. A failed assertion ends the script before this print, and the
    // count shows that all the grids were there to compare.
    QCOMPARE(python.readAllStandardOutput(), QByteArray("20\n"));
}

// 7 and 65 lie just outside the range of 8 to 64; the other values are not whole numbers at all.
void TestGridShapes::badGrid_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("below 8") << QStringLiteral("7");
    QTest::newRow("above 64") << QStringLiteral("65");
    QTest::newRow("not a number") << QStringLiteral("big");
    QTest::newRow("a fraction") << QStringLiteral("16.5");
    QTest::newRow("empty") << QString();
}

void TestGridShapes::badGrid()
{
    QFETCH(QString, value);
    const QString images = sampleDigits(QStringLiteral("img"));
    // The value is joined to the option with an equals sign, so that the empty one remains an
    // empty value and the folder after it is not taken for the number.
    const BatchResult run = runBatch(work(), {QStringLiteral("--grid=") + value, images});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(
                 QStringLiteral("the grid must be a whole number of cells from 8 to 64, not '%1'")
                     .arg(value)
                     .toUtf8()),
             run.err.constData());
    // A refused grid must be noticed before any output is begun.
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("/test.data")));
}

// A folder's name is put into the pictures' names as it is, '%' and all.
void TestGridShapes::picturesFolderNamedWithPercentSigns()
{
    const QString images = sampleDigits(QStringLiteral("img"));
    const QString pictures = work() + QStringLiteral("/p%1%2");
    const BatchResult run =
        runBatch(work(), {QStringLiteral("--quiet"), QStringLiteral("--pictures-to"), pictures, images});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The folder is joined with + and not passed to arg(), which would take its %1 and %2 for
    // places to fill. Here a picture's number is digit + 1 in two digits, so digit 3 is 04-3.bmp.
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY2(QFileInfo::exists(
                     pictures
                     + QStringLiteral("/%1-%2.bmp").arg(digit + 1, 2, 10, QLatin1Char('0')).arg(digit)),
                 qPrintable(QString::number(digit)));
}

// The parts of a sharded run in another shape join to the files of the whole run, the settings
// file included; parts of two shapes are refused.
void TestGridShapes::shardsOfShapedGridsJoinToTheWholeRun()
{
    const QStringList folders{sampleDigits(QStringLiteral("img")), tinyDigits(QStringLiteral("tiny"))};
    const QStringList shape = args({"--quiet", "--no-pictures", "--grid", "20", "--grey", "--normalise"});
    // Gives a run's outputs one common name: "p0" stands for p0.data, p0.csv with
    // p0.settings.json, and p0-x.npy with p0-y.npy. Runs with different names can then share the
    // directory.
    auto outputs = [](const char *name) {
        const QString prefix = QString::fromLatin1(name);
        return QStringList{QStringLiteral("-o"),         prefix + QStringLiteral(".data"),
                           QStringLiteral("--manifest"), prefix + QStringLiteral(".csv"),
                           QStringLiteral("--npy"),      prefix};
    };
    QCOMPARE(runBatch(work(), shape + outputs("whole") + folders).exitCode, 0);
    QCOMPARE(runBatch(work(), shape + outputs("p0") + args({"--shard", "0/2"}) + folders).exitCode, 0);
    QCOMPARE(runBatch(work(), shape + outputs("p1") + args({"--shard", "1/2"}) + folders).exitCode, 0);
    // The join names only the parts' data files and is not told the shape, so what it writes in
    // the settings has to come from the parts.
    const BatchResult join = runBatch(work(), args({"--join", "p0.data", "p1.data"}) + outputs("joined"));
    QVERIFY2(join.exitCode == 0, join.err.constData());
    for (const char *suffix : {".data", ".csv", ".settings.json", "-x.npy", "-y.npy"}) {
        const QByteArray whole = readAll(work() + QStringLiteral("/whole") + QLatin1String(suffix));
        // The check for emptiness keeps two files without content from passing as equal.
        QVERIFY2(!whole.isEmpty()
                     && readAll(work() + QStringLiteral("/joined") + QLatin1String(suffix)) == whole,
                 suffix);
    }

    // Writes the second part again under the same names with 16 cells in place of 20, everything
    // else alike, so the grid is the only difference. It has to come after the good join, which
    // needs the earlier p1.
    QCOMPARE(runBatch(work(), args({"--quiet", "--no-pictures", "--grid", "16", "--grey", "--normalise"})
                                  + outputs("p1") + args({"--shard", "1/2"}) + folders)
                 .exitCode,
             0);
    const BatchResult mixed = runBatch(work(), args({"--join", "p0.data", "p1.data"}) + outputs("mixed"));
    // Parts that do not fit together end with 1, unlike a bad option, which ends with 2.
    QCOMPARE(mixed.exitCode, 1);
    QVERIFY(!QFileInfo::exists(work() + QStringLiteral("/mixed.settings.json")));
}

// The workers make the cells and save the pictures in the run's shape: one thread and four
// write the same files.
void TestGridShapes::everyNumberOfThreadsWritesTheSameBytes()
{
    const QStringList folders{sampleDigits(QStringLiteral("img")), tinyDigits(QStringLiteral("tiny"))};
    QByteArray firstRun;
    // Both passes write the same file names, so the outputs of the first are held in memory for
    // comparison with the second.
    for (const char *jobs : {"1", "4"}) {
        const BatchResult run =
            runBatch(work(), args({"--quiet", "--grid", "24", "--grey", "--normalise", "--npy", "d", "-j"})
                                 + QStringList{QString::fromLatin1(jobs)} + folders);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QByteArray files = readAll(work() + QStringLiteral("/test.data"))
                           + readAll(work() + QStringLiteral("/d-x.npy"));
        for (const QString &folder : folders)
            for (int digit = 0; digit <= 9; ++digit) {
                QVERIFY(QFile::exists(picturePath(folder, 24, digit)));
                files += readAll(picturePath(folder, 24, digit));
                // Removed once read, so that in the second pass the check for existence proves
                // that four threads saved this picture themselves.
                QFile::remove(picturePath(folder, 24, digit));
            }
        // Still empty in the first pass only, which sets the bytes that the next one must repeat.
        if (firstRun.isEmpty())
            firstRun = files;
        else
            QVERIFY2(files == firstRun, jobs);
    }
}

QTEST_GUILESS_MAIN(TestGridShapes)
#include "tst_gridshapes.moc"
