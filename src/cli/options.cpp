/*
 * Holds the help text and turns the command line into an Options value in one pass from left to
 * right. Every outcome is returned in that value: a usage error sets the action and a message, and
 * nothing is printed or thrown here. Arguments are decoded before they are stored, so a name that
 * would not survive the conversion is refused before the run starts.
 */
#include "options.h"

#include <QFile>

#include <cstring>

// The defaults quoted here, 255 and .bmp, are plain text, so a changed default has to be changed
// here as well.
const char kUsageText[] =
    "Usage: digitprep-batch [--show] [IMAGE_DIR ...]\n"
    "       digitprep-batch [--ink-threshold N|auto] [--input-suffix SUFFIX] [--sheet FILE.png]\n"
    "                       [--show] [IMAGE_DIR ...]\n"
    "Turns the digit bitmaps IMAGE_DIR/0.bmp to IMAGE_DIR/9.bmp into ./test.data, one sample line\n"
    "per digit, and saves each digit's reduced picture as IMAGE_DIR/16x16-D.bmp. An existing\n"
    "./test.data is deleted first. The progress log goes to standard output, missing bitmaps and\n"
    "errors to standard error.\n"
    "Several folders are run one after the other into one test.data. Without IMAGE_DIR the folder\n"
    "\"images\" beside the program is used; an empty IMAGE_DIR means the root folder, /.\n"
    "\n"
    "  --show     print each processed digit's 16 x 16 grid after its log lines\n"
    "             ('#' for ink, '.' for background)\n"
    "  --ink-threshold N\n"
    "             for the ink bounds, a pixel is ink when its channel average is below N\n"
    "             (1 to 255; default 255: anything not pure white); binarisation stays at 127\n"
    "  --ink-threshold auto\n"
    "             choose N for each bitmap by Otsu's method, for paper that is not pure white;\n"
    "             with --show, each digit's N is printed as \"ink-threshold=N\"\n"
    "  --input-suffix SUFFIX\n"
    "             read the digits from IMAGE_DIR/0SUFFIX to IMAGE_DIR/9SUFFIX (default .bmp);\n"
    "             BMP, PNG, JPEG and TIFF are read, told apart by their content\n"
    "  --sheet FILE.png\n"
    "             after the run, write a PNG of every processed digit's 16 x 16 picture:\n"
    "             a row per folder, a column per digit, a grey cell for a missing bitmap\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when every digit was processed, 3 when some bitmaps were missing,\n"
    "1 when an error ended the run, 2 for bad usage.\n";

namespace {

// Qt holds paths as Unicode text: bytes that are not UTF-8 would be replaced, and the file meant
// never found. Returns false for such an argument.
bool decodeArgument(const char *argument, QString &text)
{
    text = QFile::decodeName(argument);
    // Encoding the text again shows any loss: a stray byte 0xFF decodes to the replacement
    // character, which encodes to three other bytes. The text is filled in even then, and the
    // callers quote it in their messages.
    return QFile::encodeName(text) == argument;
}

// Takes its own copy of the options, so what was parsed before the problem is still in the result.
Options badUsage(Options options, const QString &problem)
{
    options.action = Options::Action::BadUsage;
    options.problem = problem;
    return options;
}

} // namespace

// Folders and options may be mixed in any order, and a repeated option keeps its last value. The
// first argument that settles the outcome ends the pass: "--help --bogus" gives Help, "--bogus
// --help" gives BadUsage.
Options parseOptions(int argc, char *argv[])
{
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // A lone "-" and an empty argument both count as folders; the second character is read
        // only once the first is known to be '-', so an empty string is not read past its end.
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            QString directory;
            if (!decodeArgument(argument, directory))
                return badUsage(options,
                                QStringLiteral("folder name '%1' is not valid UTF-8").arg(directory));
            options.directories.append(directory);
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--show") == 0) {
            options.showGrids = true;
        } else if (std::strcmp(argument, "--ink-threshold") == 0
                   || std::strcmp(argument, "--input-suffix") == 0
                   || std::strcmp(argument, "--sheet") == 0) {
            const QString option = QString::fromLatin1(argument);
            // This check keeps the ++i below inside argv. The next argument is taken as the value
            // whatever it looks like, so "--sheet --show" names a file "--show".
            if (i + 1 == argc)
                return badUsage(options, QStringLiteral("option '%1' needs a value").arg(option));
            QString value;
            if (!decodeArgument(argv[++i], value))
                return badUsage(options, QStringLiteral("the value '%1' of '%2' is not valid UTF-8")
                                             .arg(value, option));
            if (option == QLatin1String("--ink-threshold")) {
                if (!digitprep::parseInkThreshold(value, options.inkThreshold))
                    return badUsage(options, digitprep::inkThresholdProblem(value));
                // Kept apart from the number, so that a 255 asked for can be told from the default
                // 255.
                options.inkThresholdGiven = true;
            } else if (option == QLatin1String("--input-suffix")) {
                // An empty suffix is accepted, unlike an empty sheet name; the digits' files are
                // then named just 0 to 9.
                options.inputSuffix = value;
            } else if (value.isEmpty()) {
                return badUsage(options, QStringLiteral("option '--sheet' needs a file name"));
            } else {
                options.sheetPath = value;
            }
        } else if (std::strcmp(argument, "--help") == 0) {
            options.action = Options::Action::Help;
            return options;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.action = Options::Action::Version;
            return options;
        } else {
            // Decoded without the exactness check, since the text only goes into the message.
            return badUsage(options,
                            QStringLiteral("unknown option '%1'").arg(QFile::decodeName(argument)));
        }
    }
    return options;
}
