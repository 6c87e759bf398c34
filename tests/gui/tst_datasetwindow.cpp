/*
 * Drives the data-set window as a user would and judges it by its widgets and by the bytes it
 * leaves on disk. A typical test builds a folder of bitmaps in a workspace, constructs the window
 * from parsed command-line arguments, presses Return, waits for runEnded and then reads labels,
 * lists and files. Widgets are found by object name, so renaming one in the window breaks the
 * lookups here. Tests that compare with the command line start the program named by the
 * environment variable DIGITPREP_BATCH. The tests share two pieces of state, the process's current
 * folder, against which relative names resolve, and the file of remembered settings.
 */
#include "guitest.h"

#include "dataset/datasetwindow.h"
#include "dataset/settingspanel.h"
#include "main.h"

#include "output/flagcolours.h"
#include "plan/options.h"
#include "run/runcontext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>

#include <sys/stat.h>

// The data-set window over real runs: the settings it holds are digitprep-batch's command line,
// Return runs them into the same bytes the command line writes, Stop leaves whole lines, and the
// samples come out as pictures with their flags.
class TestDataSetWindow : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application object. The platform has to be
    // chosen by then, because Qt loads its platform plugin while the application is being
    // constructed.
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    // QtTest calls this before each test function and, for the tests with data, before each row.
    void init();
    void settingsHoldTheCommandLine_data();
    void settingsHoldTheCommandLine();
    void returnWritesWhatTheCommandLineWrites_data();
    void returnWritesWhatTheCommandLineWrites();
    void stopMidRunLeavesWholeLines_data();
    void stopMidRunLeavesWholeLines();
    void badBitmapIsShownWithItsReason_data();
    void badBitmapIsShownWithItsReason();
    void runWhereAnotherHoldsTheLockIsRefused();
    void refusedPlanIsShownAsTheCommandLineSaysIt_data();
    void refusedPlanIsShownAsTheCommandLineSaysIt();
    void flaggedSamplesAreFramedFilteredAndShown();
    void controlsChangeTheSettings();
    void settingsAreRememberedForTheNextStart();
    void formOpensTheWindow();
};

namespace {

using guitest::readAll;

// A class tree ROOT/0 to ROOT/9, each class folder holding the ten rectangle digits under their
// own names, so that every class has ten different drawings.
bool writeClassTree(const QString &root)
{
    for (int digit = 0; digit <= 9; ++digit) {
        const QString folder = root + QStringLiteral("/%1").arg(digit);
        // Each folder gets 0.bmp to 9.bmp, so the whole tree holds 10 x 10 = 100 bitmaps. The
        // tests below count on that total and on 5.bmp being the sixth file of its class.
        if (!QDir().mkpath(folder) || !guitest::writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
            return false;
    }
    return true;
}

// digitprep-batch with arguments in folder, which is made; its standard error on failure.
QString runBatch(const QString &folder, const QStringList &arguments)
{
    QDir().mkpath(folder);
    QProcess batch;
    batch.setWorkingDirectory(folder);
    batch.start(qEnvironmentVariable("DIGITPREP_BATCH"), arguments);
    // False both when the program could not be started and when it is still running after 60
    // seconds; errorString() tells the two apart.
    if (!batch.waitForFinished(60000))
        return QStringLiteral("digitprep-batch did not finish: ") + batch.errorString();
    // Exit codes 0 to 3 give an empty result, so an empty result alone does not prove that the
    // outputs exist. The callers go on to check the files themselves.
    if (batch.exitStatus() != QProcess::NormalExit || batch.exitCode() > 3)
        return QString::fromLocal8Bit(batch.readAllStandardError());
    return {};
}

// Finds a widget by type and object name at any depth below window. A missing one aborts the whole
// test program through qFatal, so callers use the pointer without checking it. QVERIFY would not
// do here: on failure it returns without a value, which a function returning a pointer cannot do.
template<typename T>
T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Presses Return in window, as the user does in the active window.
bool pressReturn(DataSetWindow &window)
{
    window.activateWindow();
    // Keyboard shortcuts and the default button work in the active window, so the key is not sent
    // until activation is confirmed. On a timeout the result is false and no run has been started.
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    QTest::keyClick(&window, Qt::Key_Return);
    return true;
}

// Presses Return and waits for the run to end.
bool runWithReturn(DataSetWindow &window)
{
    // wait() counts signals that arrive while it is waiting, not earlier ones. This therefore
    // relies on runEnded coming from the event loop after the key press has returned, for a
    // refused run as well as for a finished one. A window that emitted it inside the key handler
    // would make this time out.
    QSignalSpy ended(&window, &DataSetWindow::runEnded);
    return pressReturn(window) && ended.wait(60000);
}

QString summaryOf(DataSetWindow &window)
{
    return child<QLabel>(window, "summary")->text();
}

QStringList problemsOf(DataSetWindow &window)
{
    QStringList problems;
    const auto *list = child<QListWidget>(window, "problems");
    for (int row = 0; row < list->count(); ++row)
        problems.append(list->item(row)->text());
    return problems;
}

// The given options as name=value, in the order given, with the sources after them.
QStringList givenOf(const Options &options)
{
    QStringList given;
    // The two options that name sources are left out here because their values come back through
    // options.folders, where their place among the plain folders is kept.
    for (const Options::Given &option : options.given)
        if (option.name != QLatin1String("folders-from") && option.name != QLatin1String("class-folders"))
            given.append(option.name + QLatin1Char('=') + option.value);
    // Sorting happens before the sources are added: two command lines that differ only in the
    // order of their options compare equal, while a change in the order of the sources still
    // shows.
    given.sort();
    for (const Options::FolderSource &source : options.folders)
        given.append(QStringLiteral("%1%2:%3").arg(source.isList).arg(source.isClassRoot).arg(source.name));
    return given;
}

} // namespace

void TestDataSetWindow::init()
{
    // Each test starts without the settings of the one before.
    QFile::remove(DataSetWindow::rememberedSettingsPath());
}

void TestDataSetWindow::settingsHoldTheCommandLine_data()
{
    // These rows are parsed and never run, so the folders and files they name need not exist.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a class tree, no pictures, a data file")
        << QStringList{QStringLiteral("--class-folders"), QStringLiteral("/data/tree"),
                       QStringLiteral("--no-pictures"), QStringLiteral("-o"), QStringLiteral("out.data")};
    // Plain folders stand between the two source options, so a panel that grouped its sources by
    // kind would give them back in the wrong order.
    QTest::newRow("folders, a list and a tree in their order")
        << QStringList{QStringLiteral("a"), QStringLiteral("--folders-from=list.txt"), QStringLiteral("b"),
                       QStringLiteral("--class-folders=tree"), QStringLiteral("c")};
    // After "--" the parser takes "-odd" as a folder. The panel has to write it back in a form
    // that is again read as a folder and not as an option.
    QTest::newRow("a folder named like an option")
        << QStringList{QStringLiteral("--"), QStringLiteral("-odd"), QStringLiteral("plain")};
    QTest::newRow("the shape of the grid")
        << QStringList{QStringLiteral("--grey"), QStringLiteral("--normalise"), QStringLiteral("--grid=24"),
                       QStringLiteral("x")};
    QTest::newRow("paper: a threshold")
        << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("200"), QStringLiteral("x")};
    QTest::newRow("paper: automatic")
        << QStringList{QStringLiteral("--ink-threshold=auto"), QStringLiteral("x")};
    QTest::newRow("input formats") << QStringList{QStringLiteral("--input-suffix=.png,.bmp"),
                                                  QStringLiteral("x")};
    QTest::newRow("every record, flags, keep going, threads")
        << QStringList{QStringLiteral("--manifest=m.csv"),
                       QStringLiteral("--npy=arrays"),
                       QStringLiteral("--sheet=s.png"),
                       QStringLiteral("--report=r.html"),
                       QStringLiteral("--flags"),
                       QStringLiteral("--keep-going"),
                       QStringLiteral("-j"),
                       QStringLiteral("3"),
                       QStringLiteral("x")};
    // The share has a fraction and the pattern has brackets and a slash; both must pass through
    // the controls without being rounded or altered.
    QTest::newRow("groups and a held-out share")
        << QStringList{QStringLiteral("--group=^.*/(w[0-9]+)/"), QStringLiteral("--test-share"),
                       QStringLiteral("12.5"), QStringLiteral("--test-output=held.data"),
                       QStringLiteral("x")};
    QTest::newRow("pictures in a folder")
        << QStringList{QStringLiteral("--pictures-to"), QStringLiteral("pictures"), QStringLiteral("x")};
}

// What the controls give back is the command line they were filled from.
void TestDataSetWindow::settingsHoldTheCommandLine()
{
    QFETCH(QStringList, arguments);
    const Options given = parseArguments(arguments);
    QVERIFY2(given.action == Options::Action::Run, qPrintable(given.problem));
    // The round trip goes from text to Options, to the controls, to text and to Options again.
    // Comparing the parsed forms rather than the text lets the panel spell an option differently,
    // such as --jobs=3 for -j 3.
    SettingsPanel panel;
    panel.fill(given);
    const Options back = parseArguments(panel.arguments());
    QVERIFY2(back.action == Options::Action::Run, qPrintable(back.problem));
    // The data file the controls show is always named.
    const bool named =
        std::any_of(given.given.cbegin(), given.given.cend(),
                    [](const Options::Given &option) { return option.name == QLatin1String("output"); });
    // When the row names no data file, the expected side gets the default test.data. The option
    // goes in front of the row's arguments because some rows contain "--": put after that, "-o"
    // would be read as one more folder.
    const QStringList expected = givenOf(
        named ? given
              : parseArguments(QStringList{QStringLiteral("-o"), QStringLiteral("test.data")} + arguments));
    QCOMPARE(givenOf(back), expected);
}

void TestDataSetWindow::returnWritesWhatTheCommandLineWrites_data()
{
    // The outputs are names relative to the folder a run was started in; each is read once from
    // the batch folder and once from the window's folder.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("a class tree, no pictures")
        << QStringList{QStringLiteral("--no-pictures"), QStringLiteral("-o"), QStringLiteral("out.data")}
        << QStringList{QStringLiteral("out.data")};
    // The two pictures are the first and the last of the hundred: the running number in three
    // digits, then the class. Sample 1 is of class 0 and sample 100 of class 9.
    QTest::newRow("grey cells of 8, normalised, pictures numbered in a folder")
        << QStringList{QStringLiteral("--grey"),      QStringLiteral("--grid=8"),
                       QStringLiteral("--normalise"), QStringLiteral("--pictures-to=pictures"),
                       QStringLiteral("-o"),          QStringLiteral("out.data")}
        << QStringList{QStringLiteral("out.data"), QStringLiteral("pictures/001-0.bmp"),
                       QStringLiteral("pictures/100-9.bmp")};
    // The pattern captures the digit of the file name, not that of the class folder, so the ten
    // files called 3.bmp, one in each class, all capture "3".
    QTest::newRow("groups by class file, half held out")
        << QStringList{QStringLiteral("--no-pictures"),
                       QStringLiteral("--group=/([0-9])\\.bmp$"),
                       QStringLiteral("--test-share=50"),
                       QStringLiteral("--test-output=held.data"),
                       QStringLiteral("-o"),
                       QStringLiteral("out.data")}
        << QStringList{QStringLiteral("out.data"), QStringLiteral("held.data")};
    // One option can lead to several files: --manifest=m.csv also leaves m.settings.json, and
    // --npy=set leaves set-x.npy and set-y.npy.
    QTest::newRow("records and flags")
        << QStringList{QStringLiteral("--no-pictures"),
                       QStringLiteral("--flags"),
                       QStringLiteral("--manifest=m.csv"),
                       QStringLiteral("--npy=set"),
                       QStringLiteral("--sheet=sheet.png"),
                       QStringLiteral("--report=r.html"),
                       QStringLiteral("-o"),
                       QStringLiteral("out.data")}
        << QStringList{QStringLiteral("out.data"),        QStringLiteral("m.csv"),
                       QStringLiteral("m.settings.json"), QStringLiteral("set-x.npy"),
                       QStringLiteral("set-y.npy"),       QStringLiteral("sheet.png"),
                       QStringLiteral("r.html")};
}

void TestDataSetWindow::returnWritesWhatTheCommandLineWrites()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, outputs);
    const guitest::Workspace workspace;
    const QString tree = workspace.path() + QStringLiteral("/tree");
    QVERIFY(writeClassTree(tree));
    // The tree is named by its full path, so both runs read the same bitmaps under the same names
    // although they start in different folders. The outputs are relative, so each run writes into
    // its own folder.
    const QStringList arguments = QStringList{QStringLiteral("--class-folders"), tree} + options;
    const QString batchFolder = workspace.path() + QStringLiteral("/batch");
    const QString batchProblem = runBatch(batchFolder, arguments);
    QVERIFY2(batchProblem.isEmpty(), qPrintable(batchProblem));

    const QString windowFolder = workspace.path() + QStringLiteral("/window");
    QVERIFY(QDir().mkpath(windowFolder));
    // The window runs inside this process and resolves relative outputs against the process's
    // current folder. This plays the part that setWorkingDirectory plays for the batch program.
    QDir::setCurrent(windowFolder);
    DataSetWindow window(parseArguments(arguments));
    window.show();
    QVERIFY(window.windowTitle().startsWith(QLatin1String("out.data")));
    QVERIFY(runWithReturn(window));
    // The current folder belongs to the whole process, so it is put back once the run has ended.
    // The checks that follow use full paths and do not depend on it.
    QDir::setCurrent(workspace.path());
    // The row that holds half the samples out expects the same 100 here as the others, and the
    // same 100 rows in the sample list below.
    QVERIFY2(summaryOf(window).startsWith(
                 QStringLiteral("100 samples written to %1/out.data").arg(windowFolder)),
             qPrintable(summaryOf(window)));
    QVERIFY(child<QPushButton>(window, "openDataFolder")->isEnabled());
    for (const QString &output : outputs) {
        const QByteArray expected = readAll(batchFolder + QLatin1Char('/') + output);
        // Without this check, an output that neither side wrote could pass as two equal empty
        // files.
        QVERIFY2(!expected.isEmpty(), qPrintable(output));
        const QString difference =
            guitest::firstDifference(readAll(windowFolder + QLatin1Char('/') + output), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(output + QStringLiteral(": ") + difference));
    }
    QCOMPARE(child<QListView>(window, "samples")->model()->rowCount(), 100);
}

void TestDataSetWindow::stopMidRunLeavesWholeLines_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Stop, pressed with Return") << false;
    // The window stays until the run has stopped, then goes.
    QTest::newRow("the window closed") << true;
}

void TestDataSetWindow::stopMidRunLeavesWholeLines()
{
    QFETCH(bool, byClosing);
    const guitest::Workspace workspace;
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    // Makes the reference: the ten lines the command line writes for the ten sample digits.
    QVERIFY(runBatch(workspace.path() + QStringLiteral("/batch"),
                     {workspace.images(), QStringLiteral("--no-pictures"), QStringLiteral("-o"),
                      QStringLiteral("ten.data")})
                .isEmpty());
    const QList<QByteArray> ten = readAll(workspace.path() + QStringLiteral("/batch/ten.data")).split('\n');
    // Ten lines and the empty piece after the last newline make eleven. Splitting at the newline
    // leaves the carriage return on each line, so the comparison below covers the line ends too.
    QCOMPARE(ten.size(), 11);
    // The one folder twenty thousand times over: the run is still at work when Stop is pressed.
    QFile list(workspace.path() + QStringLiteral("/folders.txt"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // 20000 entries of ten bitmaps each give the 200000 that the progress bar is expected to name.
    for (int i = 0; i < 20000; ++i)
        list.write(QFile::encodeName(workspace.images()) + '\n');
    list.close();

    DataSetWindow window(parseArguments(
        {QStringLiteral("--folders-from=folders.txt"), QStringLiteral("--no-pictures"), QStringLiteral("-j"),
         QStringLiteral("1"), QStringLiteral("-o"), QStringLiteral("out.data")}));
    window.show();
    // One button serves for both actions and its text tells the state: "&Run" when idle, "&Stop"
    // during a run.
    auto *run = child<QPushButton>(window, "run");
    QSignalSpy ended(&window, &DataSetWindow::runEnded);
    QVERIFY(pressReturn(window));
    // No events are processed between the key press and this check, so the button must change its
    // text while the key is being handled.
    QCOMPARE(run->text(), QStringLiteral("&Stop"));
    QAbstractItemModel *samples = child<QListView>(window, "samples")->model();
    // Waiting for the first sample makes sure that the stop comes after the run has begun to give
    // results, so that there are lines to check in the data file.
    QTRY_VERIFY_WITH_TIMEOUT(samples->rowCount() > 0, 30000);
    QVERIFY(child<QProgressBar>(window, "progress")->format().contains(QLatin1String(" of 200000 bitmaps")));
    if (byClosing) {
        // close() returns false when the window declines the close event. The request has still
        // been taken: it stops the run, and the window is expected to be gone once runEnded has
        // come.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
    } else {
        // The key that started the run now stops it, since the same button answers to it.
        QVERIFY(pressReturn(window));
    }
    QVERIFY(ended.wait(30000));
    QCOMPARE(window.isVisible(), !byClosing);
    QCOMPARE(run->text(), QStringLiteral("&Run"));
    QVERIFY2(summaryOf(window).startsWith(QLatin1String("Stopped: ")), qPrintable(summaryOf(window)));

    // Every line is whole and is the line the command line writes for its bitmap.
    const QByteArray data = readAll(workspace.path() + QStringLiteral("/out.data"));
    QVERIFY(!data.isEmpty());
    QVERIFY(data.endsWith("\r\n"));
    const QList<QByteArray> lines = data.split('\n');
    // The piece after the last newline is not a line, so the count is one less than the pieces.
    // All 200000 lines would mean that the run went through to its end.
    QVERIFY2(lines.size() - 1 < 200000, "the run was not stopped");
    // The list repeats one folder of ten, so the lines repeat with period ten: index 10007 must
    // equal ten[7]. This also shows that no line was skipped or written out of order before the
    // stop.
    for (qsizetype line = 0; line + 1 < lines.size(); ++line)
        QVERIFY2(lines[line] == ten[line % 10], qPrintable(QStringLiteral("line %1").arg(line + 1)));
    QVERIFY(summaryOf(window).contains(QStringLiteral("%1 samples written").arg(lines.size() - 1)));
    // Nothing is left half made beside it.
    QCOMPARE(QDir(workspace.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("folders.txt"), QStringLiteral("out.data")}));
}

void TestDataSetWindow::badBitmapIsShownWithItsReason_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("a broken bitmap, keep going") << false << true;
    QTest::newRow("a broken bitmap, stop at it") << false << false;
    // Nobody writes to it: a reader that opened it would wait for ever.
    QTest::newRow("a FIFO in a class folder, keep going") << true << true;
}

void TestDataSetWindow::badBitmapIsShownWithItsReason()
{
    QFETCH(bool, fifo);
    QFETCH(bool, keepGoing);
    const guitest::Workspace workspace;
    const QString tree = workspace.path() + QStringLiteral("/tree");
    QVERIFY(writeClassTree(tree));
    const QString broken = tree + QStringLiteral("/0/5.bmp");
    // The bad entry takes the place of a good one, so the tree still has 100 entries and the bad
    // one is the sixth in order.
    QVERIFY(QFile::remove(broken));
    if (fifo) {
        // Opening a FIFO for reading blocks until a writer appears. If the run opened it in the
        // ordinary way, runEnded would not come and runWithReturn would fail after its 60 seconds.
        QVERIFY(::mkfifo(QFile::encodeName(broken).constData(), 0600) == 0);
    } else {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text begins with BM, the signature of a BMP file, so a check of the first two bytes
        // alone would let it through.
        file.write("BM not a bitmap");
    }
    QStringList arguments{QStringLiteral("--class-folders"), tree, QStringLiteral("--no-pictures")};
    if (keepGoing)
        arguments << QStringLiteral("--keep-going");
    DataSetWindow window(parseArguments(arguments));
    window.show();
    QVERIFY(runWithReturn(window));
    const QStringList problems = problemsOf(window);
    // One entry is expected in both modes: the failure that ends a run is listed like one that the
    // run passes over.
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().startsWith(QStringLiteral("cannot read %1: ").arg(broken)),
             qPrintable(problems.first()));
    const QString summary = summaryOf(window);
    if (keepGoing) {
        QVERIFY2(summary.startsWith(QLatin1String("99 samples written")), qPrintable(summary));
        QVERIFY2(summary.contains(QLatin1String("1 failed")), qPrintable(summary));
    } else {
        QVERIFY2(summary.startsWith(QLatin1String("The run ended: cannot read ")), qPrintable(summary));
    }
    // Keeping going loses one bitmap of the hundred, which leaves 99 lines. Stopping at it keeps
    // the lines of 0.bmp to 4.bmp, which come before it, so five. No data file was named, so the
    // lines go to the default test.data.
    QCOMPARE(readAll(workspace.path() + QStringLiteral("/test.data")).count('\n'), keepGoing ? 99 : 5);
}

void TestDataSetWindow::runWhereAnotherHoldsTheLockIsRefused()
{
    const guitest::Workspace workspace;
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    QFile earlier(workspace.path() + QStringLiteral("/test.data"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\r\n");
    earlier.close();
    // This context lives until the end of the test, so it is still there when the window runs.
    // Both ask for the lock from the same process, so a lock that does not exclude its own
    // process, such as a POSIX fcntl record lock, would not refuse the second.
    digitprep::RunContext other;
    const QString held = other.lockDataFile(QStringLiteral("test.data"));
    QVERIFY2(held.isEmpty(), qPrintable(held));
    DataSetWindow window(parseArguments({workspace.images(), QStringLiteral("--no-pictures")}));
    window.show();
    QVERIFY(runWithReturn(window));
    QVERIFY2(summaryOf(window).startsWith(QLatin1String("The run ended: ")), qPrintable(summaryOf(window)));
    // The refusal has to come before the data file is opened for writing; otherwise the earlier
    // contents would be cut off.
    QCOMPARE(readAll(earlier.fileName()), QByteArray("earlier\r\n"));
}

void TestDataSetWindow::refusedPlanIsShownAsTheCommandLineSaysIt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a data file in a folder that is not there")
        << QStringList{QStringLiteral("images"), QStringLiteral("-o"), QStringLiteral("nowhere/out.data")};
    QTest::newRow("a folder list that is not there")
        << QStringList{QStringLiteral("--folders-from=absent.txt")};
    QTest::newRow("a class tree of empty class folders")
        << QStringList{QStringLiteral("--class-folders=empty")};
    QTest::newRow("pictures into a class folder")
        << QStringList{QStringLiteral("--class-folders=tree"), QStringLiteral("--pictures-to=tree/3")};
}

// The window says what digitprep-batch says, and leaves the last data set as it was.
void TestDataSetWindow::refusedPlanIsShownAsTheCommandLineSaysIt()
{
    QFETCH(QStringList, arguments);
    const guitest::Workspace workspace;
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    // The class folders exist but hold nothing, so the row that names this tree is refused for
    // having no bitmaps and not for a missing folder.
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(QDir().mkpath(workspace.path() + QStringLiteral("/empty/%1").arg(digit)));
    QVERIFY(writeClassTree(workspace.path() + QStringLiteral("/tree")));
    QFile earlier(workspace.path() + QStringLiteral("/test.data"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\r\n");
    earlier.close();
    QProcess batch;
    batch.setWorkingDirectory(workspace.path());
    // Started directly and not through runBatch, which gives back no text for exit codes up to 3,
    // while this test needs the message of a run that failed.
    batch.start(qEnvironmentVariable("DIGITPREP_BATCH"), arguments);
    QVERIFY(batch.waitForFinished(30000));
    QVERIFY(batch.exitCode() != 0);
    // The line that says what refused the run (bad usage is followed by the hint on --help).
    const QString said =
        QString::fromLocal8Bit(batch.readAllStandardError()).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(said.startsWith(QLatin1String("digitprep-batch: ")), qPrintable(said));

    DataSetWindow window(parseArguments(arguments));
    window.show();
    QVERIFY(runWithReturn(window));
    // The program's name is cut from the front of its message and the window's own opening put in
    // its place: "digitprep-batch: X" must appear as "The run ended: X". First lines are compared,
    // so whatever follows them on either side may differ.
    QCOMPARE(summaryOf(window).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("The run ended: ") + said.mid(int(qstrlen("digitprep-batch: "))));
    // Three of the four rows name no data file and would write to test.data, so a plan must be
    // refused before that file is touched.
    QCOMPARE(readAll(earlier.fileName()), QByteArray("earlier\r\n"));
}

void TestDataSetWindow::flaggedSamplesAreFramedFilteredAndShown()
{
    const guitest::Workspace workspace;
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    // A blank page in place of the 4.
    QImage blank(40, 50, QImage::Format_RGB888);
    // A new QImage has undefined pixels, so it has to be filled before it can stand for an empty
    // page.
    blank.fill(Qt::white);
    QVERIFY(blank.save(workspace.imagePath(QStringLiteral("4.bmp")), "BMP"));
    DataSetWindow window(parseArguments({workspace.images(), QStringLiteral("--no-pictures")}));
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(runWithReturn(window));
    auto *view = child<QListView>(window, "samples");
    QCOMPARE(view->model()->rowCount(), 10);
    auto *blankFilter = child<QCheckBox>(window, "filter-blank");
    // The filter's label carries the number of samples that have the flag, here the one blank page
    // among ten.
    QCOMPARE(blankFilter->text(), QStringLiteral("blank (1)"));
    blankFilter->setChecked(true);
    // The filter acts on the model that the view shows, so the row count drops and row 0 is now
    // the blank sample. The checks on index(0, 0) below depend on the filter being set.
    QCOMPARE(view->model()->rowCount(), 1);
    QVERIFY(view->model()->index(0, 0).data(Qt::ToolTipRole).toString().contains(QLatin1String("(blank)")));

    // Framed in the sheet's colour of its flag.
    const QRect rect = view->visualRect(view->model()->index(0, 0));
    // visualRect() is in the coordinates of the viewport, so the viewport is grabbed and not the
    // whole view, whose frame would shift the pixels.
    const QImage shot = view->viewport()->grab().toImage();
    // One pixel in from the corner lies on the coloured frame. The mask drops the alpha byte, so
    // only red, green and blue are compared. Flag 0 is the blank one.
    QCOMPARE(shot.pixel(rect.topLeft() + QPoint(1, 1)) & 0xffffff, digitprep::flagColour(0) & 0xffffff);

    // Clicking a sample fills the details beside the list: its file, its facts and the picture it
    // was read from.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(child<QLabel>(window, "sampleFile")->text(), workspace.imagePath(QStringLiteral("4.bmp")));
    QVERIFY2(child<QLabel>(window, "sampleFacts")->text().contains(QLatin1String("Flags: blank")),
             qPrintable(child<QLabel>(window, "sampleFacts")->text()));
    QVERIFY(child<QLabel>(window, "inputPicture")->pixmap().width() > 0);
    QVERIFY(child<QPushButton>(window, "openSampleFolder")->isEnabled());
    blankFilter->setChecked(false);
    QCOMPARE(view->model()->rowCount(), 10);
}

void TestDataSetWindow::controlsChangeTheSettings()
{
    const guitest::Workspace workspace;
    DataSetWindow window(parseArguments({QStringLiteral("first")}));
    window.show();
    auto *panel = window.findChild<SettingsPanel *>();
    QVERIFY(panel);
    QMimeData dropped;
    // One drop carries a folder and a text file. The expected arguments below show them taken
    // differently: the folder as a plain source, the file as --folders-from.
    dropped.setUrls({QUrl::fromLocalFile(workspace.images()),
                     QUrl::fromLocalFile(workspace.path() + QStringLiteral("/l.txt"))});
    QVERIFY(panel->takeDrop(&dropped));
    auto *sources = child<QListWidget>(window, "sources");
    // Dropped sources are added after those already there, so row 0 is still "first", and removing
    // it leaves the two dropped ones.
    sources->item(0)->setSelected(true);
    panel->removeSelectedSources();
    // The third entry is the one with a fixed threshold: with it chosen, the value set next comes
    // out as --ink-threshold=180.
    child<QComboBox>(window, "paper")->setCurrentIndex(2);
    child<QSpinBox>(window, "inkThreshold")->setValue(180);
    child<QComboBox>(window, "inputSuffix")->setEditText(QStringLiteral("any"));
    child<QSpinBox>(window, "grid")->setValue(12);
    child<QCheckBox>(window, "grey")->setChecked(true);
    child<QCheckBox>(window, "normalise")->setChecked(true);
    child<QCheckBox>(window, "keepGoing")->setChecked(true);
    child<QCheckBox>(window, "flags")->setChecked(true);
    child<QSpinBox>(window, "jobs")->setValue(2);
    auto *pictures = child<QComboBox>(window, "pictures");
    auto *picturesFolder = child<QLineEdit>(window, "picturesFolder");
    // The folder field can be used only while the third entry of the pictures box is chosen; it is
    // checked before and after the change.
    QVERIFY(!picturesFolder->isEnabled());
    pictures->setCurrentIndex(2);
    QVERIFY(picturesFolder->isEnabled());
    picturesFolder->setText(QStringLiteral("p"));
    child<QLineEdit>(window, "dataFile")->setText(QStringLiteral("sets/digits.data"));
    // The title shows the file name without its folder, and follows the field without a run.
    QCOMPARE(window.windowTitle(), QStringLiteral("digits.data - digitprep data set"));
    // Each field gets its own name with .out added, so two fields wired to each other's option
    // would show up in the arguments. The sheet and the report are then given names ending in .png
    // and .html.
    for (const char *name : {"manifest", "npy", "sheet", "report"})
        child<QLineEdit>(window, name)->setText(QLatin1String(name) + QStringLiteral(".out"));
    child<QLineEdit>(window, "sheet")->setText(QStringLiteral("sheet.png"));
    child<QLineEdit>(window, "report")->setText(QStringLiteral("report.html"));
    // The panel writes its options in a fixed order of its own, not in the order the controls were
    // changed, with the sources last.
    QCOMPARE(panel->arguments(),
             (QStringList{QStringLiteral("--input-suffix=any"), QStringLiteral("--ink-threshold=180"),
                          QStringLiteral("--grid=12"), QStringLiteral("--grey"),
                          QStringLiteral("--normalise"), QStringLiteral("--keep-going"),
                          QStringLiteral("--flags"), QStringLiteral("--jobs=2"),
                          QStringLiteral("--output=sets/digits.data"), QStringLiteral("--pictures-to=p"),
                          QStringLiteral("--manifest=manifest.out"), QStringLiteral("--npy=npy.out"),
                          QStringLiteral("--sheet=sheet.png"), QStringLiteral("--report=report.html"),
                          workspace.images(),
                          QStringLiteral("--folders-from=") + workspace.path() + QStringLiteral("/l.txt")}));

    // Zoom: every sample takes the new size.
    auto *view = child<QListView>(window, "samples");
    auto *zoom = child<QSlider>(window, "zoom");
    zoom->setValue(2);
    // The width is taken at step 2, so that the difference below measures exactly one step.
    const int small = view->gridSize().width();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(zoom->value(), 3);
    // One step from 2 to 3 makes each cell of the list 16 pixels wider.
    QCOMPARE(view->gridSize().width() - small, 16);

    // A setting the command line refuses is shown, nothing run.
    child<QLineEdit>(window, "sheet")->setText(QStringLiteral("sheet.jpg"));
    QTest::keyClick(&window, Qt::Key_Return);
    // Checked straight after the key press with no wait for runEnded: a setting that the parser
    // refuses is reported while the key is handled, before a run begins.
    QVERIFY(!window.running());
    QVERIFY2(summaryOf(window).contains(QLatin1String("'.jpg'")), qPrintable(summaryOf(window)));
}

void TestDataSetWindow::settingsAreRememberedForTheNextStart()
{
    const guitest::Workspace workspace;
    {
        // The inner block ends the first window's life before the second is made, so the settings
        // can reach the second only through the remembered file.
        DataSetWindow window(parseArguments({QStringLiteral("--grey"), QStringLiteral("-o"),
                                             QStringLiteral("kept.data"), QStringLiteral("somewhere")}));
        window.show();
        window.close();
    }
    // Options with nothing given make the window take up the remembered settings.
    DataSetWindow again{Options()};
    const QStringList remembered = again.findChild<SettingsPanel *>()->arguments();
    QCOMPARE(remembered, (QStringList{QStringLiteral("--grey"), QStringLiteral("--output=kept.data"),
                                      QStringLiteral("somewhere")}));
    QCOMPARE(again.windowTitle(), QStringLiteral("kept.data - digitprep data set"));
    // Options given on the command line win over what was remembered.
    DataSetWindow given(parseArguments({QStringLiteral("other")}));
    // The remembered settings are replaced as a whole, not merged: --grey is gone and the data
    // file is back at its default, although only a source was given.
    QCOMPARE(given.findChild<SettingsPanel *>()->arguments(),
             (QStringList{QStringLiteral("--output=test.data"), QStringLiteral("other")}));
}

void TestDataSetWindow::formOpensTheWindow()
{
    const guitest::Workspace workspace;
    TForm1 form(nullptr, workspace.images());
    form.show();
    // The shortcut reaches an active window only; without a window manager (Xvfb) one is made
    // active by asking.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *log = form.findChild<QListWidget *>(QStringLiteral("ListBox1"));
    QVERIFY(log);
    // The action is looked up as a child of the list, not of the form, so moving it to another
    // owner would break this.
    QAction *entry = log->findChild<QAction *>(QStringLiteral("buildDataSet"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Build a data set..."));
    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier);
    DataSetWindow *window = nullptr;
    // The window may appear only after further events, so the search is repeated until it finds
    // one that is visible. The assignment keeps the result for the checks below.
    QTRY_VERIFY((window = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<DataSetWindow *>(widget); found && found->isVisible())
                return found;
        // The return type of a lambda is deduced from its return statements, which must agree; a
        // bare nullptr has a type of its own and would not compile.
        return static_cast<DataSetWindow *>(nullptr);
    }()));
    // Triggering the action again while the window is open must not make a second one. The count
    // below takes in hidden windows as well, so an extra one that was never shown would be found.
    entry->trigger();
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += qobject_cast<DataSetWindow *>(widget) != nullptr;
    QCOMPARE(open, 1);
    window->close();
}

// The class with Q_OBJECT is declared in a source file, not in a header, so the code moc generates
// for it has to be included here, after the class.
QTEST_MAIN(TestDataSetWindow)
#include "tst_datasetwindow.moc"
