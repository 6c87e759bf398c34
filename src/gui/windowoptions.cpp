/*
 * Turns the window's command line into a WindowOptions before Qt sees it. If "--data-set" stands
 * among the options, the arguments are stripped of Qt's own and handed to parseOptions, the reader
 * of the batch program; otherwise the loop in parseWindowOptions reads them itself. Both paths use
 * the same tables of Qt's options, to tell which arguments to pass over and which of them take the
 * next argument along. Nothing is printed here: help, version and errors come back as an action,
 * with the error's text in problem.
 */
#include "windowoptions.h"

#include "sample/inkthreshold.h"

#include <QFile>

#include <cstring>
#include <utility>
#include <vector>

// The extern declaration in the included header gives this array external linkage; a const array
// at namespace scope would otherwise be visible in this file alone.
const char kWindowUsageText[] =
    "Usage: digitprep [--ink-threshold N|auto] [QT_OPTION ...] [FOLDER]\n"
    "Opens the window. \"Begin\" turns the digit bitmaps DIR/0.bmp to DIR/9.bmp of the folder\n"
    "in the directory field into ./test.data, one sample line per digit, and saves each digit's\n"
    "reduced picture as DIR/16x16-D.bmp. The field starts on FOLDER, as it is given, or else on\n"
    "the sample digits installed with the program (a copy of your own in your data folder when\n"
    "you may not write to them). The same run without a window is digitprep-batch.\n"
    "\n"
    "  --ink-threshold N\n"
    "             for the ink bounds, a pixel is ink when its channel average is below N\n"
    "             (1 to 255; default 255: anything not pure white); binarisation stays at 127\n"
    "  --ink-threshold auto\n"
    "             choose N for each bitmap by Otsu's method, for paper that is not pure white\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Qt's own options are taken as well, for example -platform NAME, -style NAME, -reverse.\n"
    "\n"
    "Usage: digitprep --data-set [OPTION ...] [IMAGE_DIR ...]\n"
    "Opens the data-set window: the run of digitprep-batch with every sample's grid in view.\n"
    "Every option of digitprep-batch but --shard and --join fills the window's settings as\n"
    "digitprep-batch reads it (--show and --quiet change nothing there); without any, the\n"
    "window starts from the settings it had when it was last closed. Return runs.\n"
    "\n"
    "Exit status: 0 once the window is closed, 2 for bad usage or when there is no display.\n";

namespace {

// The options Qt's application object takes out of the arguments itself (Qt 6, with the xcb
// platform's), in either "-name" or "--name" form. Those of kQtValueOptions take the next
// argument; "-style=NAME", "-stylesheet=FILE" and "-qmljsdebugger=..." carry theirs.
const char *const kQtFlags[] = {"reverse", "testability", "widgetcount", "dograb",
                                "nograb",  "qdevel",      "qdebug"};
const char *const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowtitle",
                                       "title",
                                       "qwindowicon",
                                       "icon",
                                       "session",
                                       "style",
                                       "stylesheet",
                                       "display",
                                       "name",
                                       "visual"};
// Each entry keeps its "=", since these are compared as prefixes: "style=fusion" matches here,
// while a bare "style" does not and is found in the table above.
const char *const kQtInlineValueOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The array is taken by reference so that N is deduced from it; a table can grow without a count
// or an end marker to maintain.
template<std::size_t N>
bool isAmong(const char *name, const char *const (&names)[N])
{
    for (const char *candidate : names)
        if (std::strcmp(name, candidate) == 0)
            return true;
    return false;
}

template<std::size_t N>
bool startsWithAny(const char *name, const char *const (&prefixes)[N])
{
    for (const char *prefix : prefixes)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

// Whether argument, an option, is one of Qt's, and whether its value is the next argument.
enum class QtOption { None, Alone, WithValue };

// The argument must begin with "-" and have at least one more character, which both callers see
// to. One or two dashes are skipped, so "-platform" and "--platform" both look up "platform".
// "-style" gives WithValue, while "-style=fusion" misses the exact names and gives Alone by its
// prefix. A bare "--" leaves an empty name and gives None.
QtOption qtOption(const char *argument)
{
    const char *name = argument + (argument[1] == '-' ? 2 : 1);
    if (isAmong(name, kQtValueOptions))
        return QtOption::WithValue;
    if (isAmong(name, kQtFlags) || startsWithAny(name, kQtInlineValueOptions))
        return QtOption::Alone;
    return QtOption::None;
}

// A later call replaces the problem of an earlier one, so the callers stop reading, or have
// finished, once they have reported one.
void badUsage(WindowOptions &options, const QString &problem)
{
    options.action = WindowOptions::Action::BadUsage;
    options.problem = problem;
}

// The optional itself records that a folder was given, so even an empty argument counts as the one
// folder and a second one is refused.
void takeFolder(WindowOptions &options, const QString &folder)
{
    if (options.folder)
        badUsage(options, QStringLiteral("unexpected argument '%1': the window takes one folder; "
                                         "digitprep-batch takes several")
                              .arg(folder));
    else
        options.folder = folder;
}

} // namespace

namespace {

// The data-set window's command line: the arguments but Qt's options and "--data-set", read as
// digitprep-batch reads its own.
WindowOptions parseDataSetOptions(int argc, char *argv[])
{
    WindowOptions options;
    options.dataSet = true;
    // The vector is laid out like argv, program name first, because parseOptions takes an argument
    // count and array. It holds the caller's pointers, not copies of the strings.
    std::vector<char *> batch{argv[0]};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char *argument = argv[i];
        // A lone "-" and anything after "--" are ordinary arguments, so they are never looked up
        // among Qt's options.
        const bool option = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        if (option && std::strcmp(argument, "--data-set") == 0)
            continue;
        // Set after option was worked out, so the "--" itself still goes through the lookup, comes
        // out as None and is passed on; parseOptions thus sees where the options end.
        optionsEnded = optionsEnded || std::strcmp(argument, "--") == 0;
        const QtOption qt = option ? qtOption(argument) : QtOption::None;
        if (qt == QtOption::WithValue && i + 1 == argc) {
            badUsage(options, QStringLiteral("option '%1' needs a value").arg(QFile::decodeName(argument)));
            return options;
        }
        // The value is stepped over together with its option: "-platform offscreen --quiet" leaves
        // just "--quiet" for the batch reader. An option that stands alone matches neither branch
        // and is dropped.
        if (qt == QtOption::WithValue)
            ++i;
        else if (qt == QtOption::None)
            batch.push_back(argument);
    }
    // Like argv, the array ends with a null pointer, which the count passed on leaves out.
    batch.push_back(nullptr);
    options.batch = parseOptions(int(batch.size()) - 1, batch.data());
    const Options &parsed = options.batch;
    // The batch reader's verdict is carried over to the window's own action. Options that parse
    // well but make no sense in a window are refused last; any other result leaves the action at
    // Open.
    if (parsed.action == Options::Action::Help)
        options.action = WindowOptions::Action::Help;
    else if (parsed.action == Options::Action::Version)
        options.action = WindowOptions::Action::Version;
    else if (parsed.action == Options::Action::BadUsage)
        badUsage(options, parsed.problem);
    else if (parsed.shards > 0 || parsed.join)
        badUsage(options, QStringLiteral("option '--%1' is for digitprep-batch alone")
                              .arg(QLatin1String(parsed.join ? "join" : "shard")));
    return options;
}

// Whether the arguments ask for the data-set window: "--data-set" among the options.
bool asksForDataSet(int argc, char *argv[])
{
    // The search ends at "--", so "digitprep -- --data-set" opens the plain window on a folder
    // named "--data-set".
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--data-set") == 0)
            return true;
    return false;
}

} // namespace

WindowOptions parseWindowOptions(int argc, char *argv[])
{
    if (asksForDataSet(argc, argv))
        return parseDataSetOptions(argc, argv);
    WindowOptions options;
    bool inkThresholdGiven = false;
    bool optionsEnded = false;
    // Reading stops at the first argument that settles the action: "--help --foo" prints the help,
    // while "--foo --help" is bad usage.
    for (int i = 1; i < argc && options.action == WindowOptions::Action::Open; ++i) {
        const char *argument = argv[i];
        const QString text = QFile::decodeName(argument);
        // The first character is tested before the second, so an empty argument is never read past
        // its end; it counts as a folder, as does a lone "-".
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            takeFolder(options, text);
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            options.action = WindowOptions::Action::Help;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.action = WindowOptions::Action::Version;
        } else if (std::strcmp(argument, "--ink-threshold") == 0) {
            // A second one would silently win over the first, as it does not on the command line.
            if (std::exchange(inkThresholdGiven, true))
                badUsage(options, QStringLiteral("option '--ink-threshold' may be given only once"));
            else if (++i == argc)
                badUsage(options, QStringLiteral("option '--ink-threshold' needs a value"));
            else if (!digitprep::parseInkThreshold(QFile::decodeName(argv[i]), options.settings.ink))
                badUsage(options, digitprep::inkThresholdProblem(QFile::decodeName(argv[i])));
        } else if (const QtOption qt = qtOption(argument); qt == QtOption::None) {
            badUsage(options, QStringLiteral("unknown option '%1'").arg(text));
        } else if (qt == QtOption::WithValue && ++i == argc) {
            // The test has already moved i on to the value, so the next round starts after it and
            // "-platform offscreen" does not take "offscreen" for the folder. A Qt option without
            // a value reaches no branch and is passed over.
            badUsage(options, QStringLiteral("option '%1' needs a value").arg(text));
        }
    }
    return options;
}
