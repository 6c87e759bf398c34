#include "windowoptions.h"

#include "sample/inkthreshold.h"

#include <QFile>

#include <cstring>
#include <utility>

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
const char *const kQtInlineValueOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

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

void badUsage(WindowOptions &options, const QString &problem)
{
    options.action = WindowOptions::Action::BadUsage;
    options.problem = problem;
}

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

WindowOptions parseWindowOptions(int argc, char *argv[])
{
    WindowOptions options;
    bool inkThresholdGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc && options.action == WindowOptions::Action::Open; ++i) {
        const char *argument = argv[i];
        const QString text = QFile::decodeName(argument);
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
        } else {
            const char *name = argument + (argument[1] == '-' ? 2 : 1);
            if (isAmong(name, kQtValueOptions)) {
                if (++i == argc)
                    badUsage(options, QStringLiteral("option '%1' needs a value").arg(text));
            } else if (!isAmong(name, kQtFlags) && !startsWithAny(name, kQtInlineValueOptions)) {
                badUsage(options, QStringLiteral("unknown option '%1'").arg(text));
            }
        }
    }
    return options;
}
