#include "options.h"

#include <QFile>

#include <cstring>

const char kUsageText[] =
    "Usage: digitprep-batch [--show] [IMAGE_DIR ...]\n"
    "Turns the digit bitmaps IMAGE_DIR/0.bmp to IMAGE_DIR/9.bmp into ./test.data, one sample line\n"
    "per digit, and saves each digit's reduced picture as IMAGE_DIR/16x16-D.bmp. An existing\n"
    "./test.data is deleted first. The progress log goes to standard output, missing bitmaps and\n"
    "errors to standard error.\n"
    "Several folders are run one after the other into one test.data. Without IMAGE_DIR the folder\n"
    "\"images\" beside the program is used; an empty IMAGE_DIR means the root folder, /.\n"
    "\n"
    "  --show     print each processed digit's 16 x 16 grid after its log lines\n"
    "             ('#' for ink, '.' for background)\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when every digit was processed, 3 when some bitmaps were missing,\n"
    "1 when an error ended the run, 2 for bad usage.\n";

Options parseOptions(int argc, char *argv[])
{
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            const QString directory = QFile::decodeName(argument);
            // Qt holds paths as Unicode text: bytes that are not UTF-8 would be replaced, and
            // every bitmap of the folder reported missing.
            if (QFile::encodeName(directory) != argument) {
                options.action = Options::Action::BadUsage;
                options.problem = QStringLiteral("folder name '%1' is not valid UTF-8").arg(directory);
                return options;
            }
            options.directories.append(directory);
        } else if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(argument, "--show") == 0) {
            options.showGrids = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            options.action = Options::Action::Help;
            return options;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.action = Options::Action::Version;
            return options;
        } else {
            options.action = Options::Action::BadUsage;
            options.problem = QStringLiteral("unknown option '%1'").arg(QFile::decodeName(argument));
            return options;
        }
    }
    return options;
}
