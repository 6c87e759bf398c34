// The window program's command line, started as users start it: from a terminal with no display
// at all, and on the offscreen platform. Answers and refusals come before any window is needed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// Each test runs the built program as a child process and judges it by its exit status and output.
// The _data slots supply the rows for the slot of the same name, which QtTest runs once per row.
class TestWindowCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void argumentsOpenTheWindow_data();
    void argumentsOpenTheWindow();
    void noDisplayIsOneLine_data();
    void noDisplayIsOneLine();
};

namespace {

// What a run left behind. The initial values stand for a program that did not end by itself; the
// tests check exited first, since the other fields are filled only when the program ended in time.
struct Outcome
{
    bool exited = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The environment of the test with its display settings taken out, so that the rows mean the same
// on a desktop as on a machine without one. The rest, such as library paths, is kept because the
// program may need it to start.
QProcessEnvironment environmentFor(bool withDisplay)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    // With the offscreen platform Qt needs no display server; without it nothing here tells Qt of
    // a display.
    if (withDisplay)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Runs the program to its end and gathers what it wrote. A program that cannot be started, or is
// still at work after 60 s, gives an Outcome with exited false.
Outcome runWindow(const QStringList &arguments, const QProcessEnvironment &environment)
{
    // A new, empty working directory for each run, so relative names such as "images" lead to
    // nothing that exists. It is declared before the process and therefore removed after it.
    QTemporaryDir work;
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(work.path());
    window.start(QStringLiteral(DIGITPREP_WINDOW), arguments);
    Outcome outcome;
    if (!window.waitForFinished(60000)) {
        window.kill();
        // kill() only asks for the end; waiting for it lets the process be gone before its
        // directory is removed.
        window.waitForFinished();
        return outcome;
    }
    // False after a crash, whose exit code would mean nothing.
    outcome.exited = window.exitStatus() == QProcess::NormalExit;
    outcome.exitCode = window.exitCode();
    outcome.out = window.readAllStandardOutput();
    outcome.err = window.readAllStandardError();
    return outcome;
}

// The exact standard error of a refusal: the problem on one line, then the pointer to --help.
QByteArray badUsage(const char *problem)
{
    return QByteArray("digitprep: ") + problem + "\nTry 'digitprep --help' for more information.\n";
}

} // namespace

void TestWindowCommandLine::answersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    const QByteArray version = QByteArray("digitprep " DIGITPREP_VERSION "\n");
    // The cases stand in a table because the loop below adds each of them twice, with and without
    // a display: 14 cases and --help make 30 rows.
    const struct
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {"--version", {QStringLiteral("--version")}, 0, version, {}},
        {"--version after a Qt option",
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
         0,
         version,
         {}},
        {"unknown option", {QStringLiteral("--frobnicate")}, 2, {}, badUsage("unknown option '--frobnicate'")},
        {"unknown short option", {QStringLiteral("-x")}, 2, {}, badUsage("unknown option '-x'")},
        {"unknown option before --help",
         {QStringLiteral("--frobnicate"), QStringLiteral("--help")},
         2,
         {},
         badUsage("unknown option '--frobnicate'")},
        {"two folders",
         {QStringLiteral("images"), QStringLiteral("more")},
         2,
         {},
         badUsage("unexpected argument 'more': the window takes one folder; digitprep-batch takes several")},
        {"a second folder after --",
         {QStringLiteral("images"), QStringLiteral("--"), QStringLiteral("-more")},
         2,
         {},
         badUsage("unexpected argument '-more': the window takes one folder; digitprep-batch takes several")},
        {"bad ink threshold",
         {QStringLiteral("--ink-threshold"), QStringLiteral("0")},
         2,
         {},
         badUsage("the ink threshold must be 'auto' or a whole number from 1 to 255, not '0'")},
        {"the data-set window with --shard",
         {QStringLiteral("--data-set"), QStringLiteral("--shard"), QStringLiteral("0/2"),
          QStringLiteral("images")},
         2,
         {},
         badUsage("option '--shard' is for digitprep-batch alone")},
        {"the data-set window with --join",
         {QStringLiteral("--data-set"), QStringLiteral("--join"), QStringLiteral("a.data")},
         2,
         {},
         badUsage("option '--join' is for digitprep-batch alone")},
        {"the data-set window with an option digitprep-batch refuses",
         {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--data-set"),
          QStringLiteral("--grid"), QStringLiteral("5")},
         2,
         {},
         badUsage("the grid must be a whole number of cells from 8 to 64, not '5'")},
        {"the data-set window with an unknown option",
         {QStringLiteral("--data-set"), QStringLiteral("--frobnicate")},
         2,
         {},
         badUsage("unknown option '--frobnicate'")},
        {"the data-set window's --version",
         {QStringLiteral("--data-set"), QStringLiteral("--version")},
         0,
         version,
         {}},
        {"Qt option without its value",
         {QStringLiteral("--ink-threshold"), QStringLiteral("auto"), QStringLiteral("-style")},
         2,
         {},
         badUsage("option '-style' needs a value")},
    };
    // The suffix of the row's name is more than a label: answersWithoutAWindow() reads the display
    // setting back from it, so the two must change together.
    for (const bool withDisplay : {false, true}) {
        for (const auto &row : cases)
            QTest::addRow("%s, %s", row.name, withDisplay ? "offscreen" : "no display")
                << row.arguments << row.exitCode << row.out << row.err;
        // --help is checked for its first lines and its options, not word for word.
        QTest::addRow("--help, %s", withDisplay ? "offscreen" : "no display")
            << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage: digitprep ") << QByteArray();
    }
}

void TestWindowCommandLine::answersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // The row has no column for the display; the end of its name tells.
    const bool withDisplay = QByteArray(QTest::currentDataTag()).endsWith("offscreen");
    const Outcome outcome = runWindow(arguments, environmentFor(withDisplay));
    QVERIFY2(outcome.exited, "the window program did not end by itself");
    // Standard error is compared before the exit code, so that a failure shows what the program
    // complained of.
    QCOMPARE(outcome.err, err);
    QCOMPARE(outcome.exitCode, exitCode);
    // For --help the out column holds only the beginning of the expected text; for other rows it
    // holds all of it.
    if (arguments == QStringList{QStringLiteral("--help")}) {
        QVERIFY2(outcome.out.startsWith(out), outcome.out.left(80).constData());
        for (const char *option :
             {"--ink-threshold N", "--ink-threshold auto", "--help", "--version", "[FOLDER]", "Exit status",
              "Usage: digitprep --data-set [OPTION ...] [IMAGE_DIR ...]"})
            QVERIFY2(outcome.out.contains(option), option);
    } else {
        QCOMPARE(outcome.out, out);
    }
}

void TestWindowCommandLine::argumentsOpenTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The platform is given as an argument because argumentsOpenTheWindow() removes the display
    // settings from the environment, and without a platform no window could open.
    const QStringList offscreen{QStringLiteral("-platform"), QStringLiteral("offscreen")};
    // Qt's own options are left to Qt: with them the window opens as it does without them.
    QTest::newRow("Qt options") << offscreen
                                       + QStringList{QStringLiteral("-style=fusion"),
                                                     QStringLiteral("--reverse"),
                                                     QStringLiteral("--ink-threshold"),
                                                     QStringLiteral("auto")};
    // The working directory is empty, so this row also expects a folder that does not exist to be
    // no reason for refusal.
    QTest::newRow("a folder") << offscreen + QStringList{QStringLiteral("images")};
    // Before "--" a leading dash marks an option, as the refused "-x" shows; after it the same
    // word is a folder.
    QTest::newRow("a folder named like an option, after --")
        << offscreen + QStringList{QStringLiteral("--"), QStringLiteral("-images")};
    // The argument is passed with no characters in it, not left out.
    QTest::newRow("an empty folder name") << offscreen + QStringList{QString()};
    QTest::newRow("the data-set window, filled from digitprep-batch's options")
        << offscreen + QStringList{QStringLiteral("--data-set"), QStringLiteral("--class-folders"),
                                   QStringLiteral("tree"),       QStringLiteral("--no-pictures"),
                                   QStringLiteral("-o"),         QStringLiteral("out.data")};
    // Here Qt's options follow --data-set, while the row above has them in front, so both orders
    // are tried.
    QTest::newRow("the data-set window, nothing given")
        << QStringList{QStringLiteral("--data-set")} + offscreen;
}

void TestWindowCommandLine::argumentsOpenTheWindow()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir work;
    QProcess window;
    window.setProcessEnvironment(environmentFor(false));
    window.setWorkingDirectory(work.path());
    window.start(QStringLiteral(DIGITPREP_WINDOW), arguments);
    // This has to be checked first: waitForFinished() is also false for a process that never
    // started, which would then pass for an open window.
    QVERIFY2(window.waitForStarted(), qPrintable(window.errorString()));
    // A refusal ends the program at once; an open window waits for its user.
    const bool ended = window.waitForFinished(3000);
    // The window is ended before the verdict, since a failing QVERIFY2 returns from the function
    // at once. A row that passes takes the full 3 s.
    window.kill();
    window.waitForFinished();
    QVERIFY2(!ended, window.readAllStandardError().constData());
}

void TestWindowCommandLine::noDisplayIsOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    // The display name of a server that is not running, for the X cases.
    QString absent;
    // Takes the first display number from 97 on that has no socket file: if X97 exists and X98
    // does not, the name is ":98". Should all up to 199 be taken, the name stays empty and DISPLAY
    // is left unset.
    for (int number = 97; number < 200 && absent.isEmpty(); ++number)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            absent = QStringLiteral(":%1").arg(number);

    // An empty platform or display column means that the variable is not set at all.
    QTest::newRow("nothing set") << QStringList{} << QString() << QString();
    QTest::newRow("nothing set, a folder") << QStringList{QStringLiteral("images")} << QString() << QString();
    QTest::newRow("an X server that is not there") << QStringList{} << QString() << absent;
    QTest::newRow("xcb named, no server") << QStringList{} << QStringLiteral("xcb") << absent;
    // The same platform by way of the argument, which reaches Qt without the environment variable.
    QTest::newRow("xcb named on the command line, nothing set")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << QString() << QString();
}

// Without a display the program says so in one line and ends with the status of a usage problem,
// where Qt alone would print several lines and abort.
void TestWindowCommandLine::noDisplayIsOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QProcessEnvironment environment = environmentFor(false);
    // Empty values are left out, because a variable set to nothing is not the same as one that is
    // absent.
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);

    const Outcome outcome = runWindow(arguments, environment);
    QVERIFY2(outcome.exited, "the window program did not end by itself");
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QByteArray());
    // One newline in all, and that at the end, means exactly one line; the reason after the prefix
    // is left open, as it may differ between the rows.
    QVERIFY2(outcome.err.startsWith("digitprep: no display: ") && outcome.err.count('\n') == 1
                 && outcome.err.endsWith('\n'),
             outcome.err.constData());
}

// The test opens no window of its own, so it runs without a display, as its child processes do.
QTEST_GUILESS_MAIN(TestWindowCommandLine)
#include "tst_windowcommandline.moc"
