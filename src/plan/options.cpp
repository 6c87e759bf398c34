/*
 * Turns a command line into one Options value: either settings for a run or a join, or an action
 * such as help or bad usage with the problem in words. parseOptions walks the arguments, looks up
 * each option through findRule in the table kRules, and calls the rule's apply function with the
 * decoded value. The setters check a value and store it, or call badUsage, whose change of the
 * action stops the walk. Checks between options follow once the walk is done, so the order on the
 * command line does not matter to them. parseArguments leads a QStringList through the same
 * parser.
 */
#include "plan/options.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

// One literal made of adjacent strings, so a line of help needs its own \n. It is not built from
// kRules: an option added there must be described here by hand, and limits quoted here, such as 8
// to 64 cells, must follow a change of the constants.
const char kUsageText[] =
    "Usage: digitprep-batch [--show] [IMAGE_DIR ...]\n"
    "  or:  digitprep-batch [OPTION ...] [IMAGE_DIR ...]\n"
    "Turns the digit bitmaps IMAGE_DIR/0.bmp to IMAGE_DIR/9.bmp into ./test.data, one sample line\n"
    "per digit, and saves each digit's reduced picture as IMAGE_DIR/16x16-D.bmp. An existing\n"
    "./test.data is deleted first. The progress log goes to standard output, missing bitmaps and\n"
    "errors to standard error.\n"
    "Several folders are run one after the other into one test.data. Without IMAGE_DIR the folder\n"
    "\"images\" beside the program is used, else the sample digits installed with it; an empty\n"
    "IMAGE_DIR means the root folder, /.\n"
    "\n"
    "  --show     print each processed digit's grid after its log lines, at its\n"
    "             --grid size ('#' for ink, '.' for background)\n"
    "  -j, --jobs N         work out the digits and save their 16 x 16 files on N threads\n"
    "                       (default: one per processor the program may use, as far as the\n"
    "                       bitmaps keep them busy; N is capped at four per processor); the\n"
    "                       output is the same for every N\n"
    "  --folders-from FILE  also run the folders listed in FILE, one per line, in their\n"
    "                       place among the IMAGE_DIRs ('-' reads standard input); a run\n"
    "                       whose lists name no folder at all is bad usage\n"
    "  --quiet    leave out the per-digit log lines on standard output\n"
    "  --ink-threshold N\n"
    "             for the ink bounds, a pixel is ink when its channel average is below N\n"
    "             (1 to 255; default 255: anything not pure white); binarisation stays at 127\n"
    "  --ink-threshold auto\n"
    "             choose N for each bitmap by Otsu's method, for paper that is not pure white;\n"
    "             with --show, each digit's N is printed as \"ink-threshold=N\"\n"
    "             (a run in which most digits had ink on all four edges of the picture\n"
    "             ends with a warning on standard error that names this option)\n"
    "  --input-suffix SUFFIX[,SUFFIX...]\n"
    "             read the digits from IMAGE_DIR/0SUFFIX to IMAGE_DIR/9SUFFIX (default .bmp),\n"
    "             each from the first SUFFIX of the list whose file is there; each SUFFIX\n"
    "             starts with '.'; BMP, PNG, JPEG and TIFF are read, told apart by their\n"
    "             content\n"
    "  --input-suffix any\n"
    "             every suffix read: .bmp .png .jpg .jpeg .tif .tiff, in any case in class\n"
    "             folders, in lower then upper case in IMAGE_DIR\n"
    "  --sheet FILE.png\n"
    "             after the run, write a PNG of every processed digit's grid (N x N with\n"
    "             --grid N): a row per folder, led by its number in the run (and its name,\n"
    "             if short), a column per digit, a grey cell for a missing bitmap; past\n"
    "             496 folders, pages FILE-001.png, FILE-002.png, ... of 496 rows each;\n"
    "             a class folder's samples take rows of ten, each row led by its first\n"
    "             sample's number (its data line without a held-out share)\n"
    "  -o, --output FILE    write the data file to FILE instead of ./test.data; FILE is\n"
    "                       deleted first, and one run at a time may write in its folder\n"
    "  --manifest FILE.csv\n"
    "             after the run, write a CSV table with a row per bitmap looked at, in run\n"
    "             order: line (of the data file, empty for none), folder, digit, file,\n"
    "             status (ok, missing, failed, skipped), reason, ink_threshold, sx, sy,\n"
    "             ex, ey, sample (the sample's number among those the run wrote, from 1),\n"
    "             group, set (train, or test for the held-out file);\n"
    "             also written when an error ends the run, up to that bitmap; beside it,\n"
    "             FILE.settings.json records the options that shaped the samples\n"
    "  --keep-going\n"
    "             report a bitmap that cannot be read and go on without its line; at the\n"
    "             end print \"N bitmaps failed, M missing\" (and \", K skipped\" when\n"
    "             class-folder entries were), exit status 3 if any failed, as for a\n"
    "             missing bitmap\n"
    "  --pictures-to DIR\n"
    "             save the 16 x 16 files in DIR (made if need be), not beside the bitmaps,\n"
    "             named N-D.bmp: N the sample's number (the manifest's sample column),\n"
    "             padded with zeros, D its digit; the inputs are then only read\n"
    "  --no-pictures\n"
    "             save no 16 x 16 files; the inputs are then only read\n"
    "  --class-folders ROOT\n"
    "             also run every file of ROOT/0 to ROOT/9 whose name ends with an input\n"
    "             suffix (default: any), class by class, sorted by name, each labelled by\n"
    "             its folder; other files, those whose names start with '.', and folders\n"
    "             are skipped, a FIFO or device fails, and a class folder that is not there\n"
    "             counts as missing (may be given more than once; its 16 x 16 files go only\n"
    "             to --pictures-to, never beside the inputs; on the sheet, its samples\n"
    "             take rows of ten, each led by its first sample's number)\n"
    "  --npy PREFIX\n"
    "             after the run, write PREFIX-x.npy (N x 16 x 16 uint8, 1 for ink) and\n"
    "             PREFIX-y.npy (N uint8, the digit): the data file's samples, in its order\n"
    "             (N x G x G with --grid G); with --test-output, PREFIX-test-x.npy and\n"
    "             PREFIX-test-y.npy hold the held-out file's\n"
    "  --group REGEX\n"
    "             a sample's group (a writer, a session) is the first capture group of\n"
    "             REGEX searched in its bitmap's path as given; a path it misses is a\n"
    "             group of its own (counted at the end); default: the folder's last name,\n"
    "             a class folder file's name\n"
    "  --test-share PCT --test-output FILE\n"
    "             write the samples of the groups whose place is below PCT x 100 (PCT 0 to\n"
    "             100, two decimals at most) to FILE, not to the data file; a group's\n"
    "             place: the first 8 bytes of SHA-256 of its UTF-8 name, big-endian,\n"
    "             mod 10000, so no group is on both sides and none moves with the others\n"
    "  --grid N   reduce each digit to N x N cells (8 to 64; default 16): N x N fields a\n"
    "             line, pictures named NxN-D.bmp beside the bitmaps when N is not 16\n"
    "  --grey     write each cell as the share of its area that ink covers, to four\n"
    "             decimals (0.4375), never below 0.0001 where there is any ink; NumPy\n"
    "             cells are round(255 x share), grey pictures in the same shades\n"
    "  --normalise\n"
    "             before the reduction, deskew the ink by its second moments, scale it\n"
    "             into a box of 13/16 of the grid keeping its aspect ratio, and centre\n"
    "             it on its centre of mass\n"
    "  --flags    flag the samples on their 16 x 16 grids: blank, full, edges (ink on\n"
    "             all four edges), tiny (a crop under 16 pixels across), duplicate (the\n"
    "             same decoded picture as an earlier sample), suspect (its nearest grids\n"
    "             of other folders vote for another digit), swapped (two of one folder,\n"
    "             each suspect of the other's digit); the manifest gets the columns\n"
    "             flags, duplicate_of, suggested and agreement, the sheet a coloured\n"
    "             frame per flag, and the run ends with the set's health on standard\n"
    "             error (the nearest-grid accuracy across folders); test.data is the same\n"
    "  --report FILE.html\n"
    "             after the run, write one self-contained page of what is in the data\n"
    "             set: counts, health and its confusion matrix, each flagged sample's\n"
    "             picture and grid (the first 300 of each flag); implies --flags\n"
    "  --shard I/N\n"
    "             run only part I (0 to N - 1) of the whole run list cut into N consecutive\n"
    "             parts of its folders and class-tree files, and write DATA.shard beside\n"
    "             the data file for --join; not with --sheet, --flags or --report\n"
    "  --join PART ...\n"
    "             join the parts of a sharded run, given by their data files in any order,\n"
    "             into -o FILE (and --manifest, --npy, --test-output) as one run over the\n"
    "             whole list writes them; refused, writing nothing, when a part is missing,\n"
    "             repeated, from another run, unfinished or failed\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "An option with a value is given once, but for --folders-from and --class-folders.\n"
    "With standard error on a terminal a progress line is shown there. One run at a time may\n"
    "work in a directory; a second one is refused.\n"
    "\n"
    "Exit status: 0 when every digit was processed, 3 when some bitmaps were missing (or,\n"
    "with --keep-going, could not be read), 1 when an error ended the run, 2 for bad usage.\n";

namespace {

using Apply = void (*)(Options &options, const QString &value);

// One option: its long name, its one-letter form if any, whether it takes a value (given as the
// next argument, after "=" or, for the letter, right after it) and what it does. An option with a
// value may be given once, so that a second one cannot silently win over the first, unless it
// adds to a list each time (repeats).
struct OptionRule
{
    // Without the leading dashes. checkJoin and the --shard check compare the same spelling
    // through Options::given, so a renamed option must be renamed there too.
    const char *name;
    // 0 for an option that has no letter.
    char letter;
    // When false, a form like "--show=1" matches no rule and is reported as an unknown option.
    bool takesValue;
    // Gets an empty string for an option without a value. It returns nothing, so a bad value is
    // reported through badUsage. Being a plain function pointer, it takes lambdas without
    // captures.
    Apply apply;
    // Matters for options with a value; one without a value may be repeated freely, as setting its
    // flag twice changes nothing.
    bool repeats = false;
};

// Marks the options as unusable, which ends the loop in parseOptions at its next test. It returns
// like an ordinary function, so a caller must itself leave before storing a value, and a second
// call would replace the first problem.
void badUsage(Options &options, const QString &problem)
{
    options.action = Options::Action::BadUsage;
    options.problem = problem;
}

// Reads the number as 64 bits wide so that one too large for an int is capped, not refused:
// 3000000000 becomes 2147483647. Text that does not convert, 0 and negative numbers are bad usage.
void setJobs(Options &options, const QString &value)
{
    bool number = false;
    const qlonglong jobs = value.toLongLong(&number);
    if (!number || jobs < 1)
        badUsage(options,
                 QStringLiteral("the number of jobs must be a whole number from 1 up, not '%1'").arg(value));
    else
        options.jobs = int(std::min<qlonglong>(jobs, std::numeric_limits<int>::max())); // capped by the run
}

// The parser is handed the settings' own ink field to fill, so an accepted value, a number or
// "auto", needs no further step here.
void setInkThreshold(Options &options, const QString &value)
{
    if (!digitprep::parseInkThreshold(value, options.settings.sample.ink)) {
        badUsage(options, digitprep::inkThresholdProblem(value));
        return;
    }
    // Kept apart from the value, since a threshold given as 255 equals the default and could not
    // be told from one left out.
    options.inkThresholdGiven = true;
}

// The name option gives, which may not be empty.
void setName(Options &options, QString &name, const char *option, const char *what, const QString &value)
{
    // An empty name arrives here from "--output=" or an empty argument. Refusing it also lets
    // parseOptions take a non-empty picturesFolder or testDataFile as the sign that the option was
    // given.
    if (value.isEmpty())
        badUsage(options,
                 QStringLiteral("option '--%1' needs %2").arg(QLatin1String(option), QLatin1String(what)));
    else
        name = value;
}

// The part of a file name from its last '.' on, the name being what follows the last '/'; empty
// when the name has no '.' past its first character.
QString nameSuffix(const QString &path)
{
    // Cutting at the last '/' first keeps a dot in a folder's name out of it: "out.d/sheet" has no
    // suffix. Without a '/', lastIndexOf gives -1 and the whole path is the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

// The sheet is always a PNG file; a name that promises another format would mislead whatever
// opens it by its suffix.
void setSheet(Options &options, const QString &file)
{
    // "digits" and "digits.PNG" pass, "digits.jpg" is refused. An empty value has no suffix either
    // and so goes on to setName, which refuses it.
    const QString suffix = nameSuffix(file);
    if (!suffix.isEmpty() && suffix.compare(QLatin1String(".png"), Qt::CaseInsensitive) != 0)
        badUsage(options,
                 QStringLiteral("the sheet is written as PNG, so its name must end in '.png', not '%1'")
                     .arg(suffix));
    else
        setName(options, options.sheetPath, "sheet", "a file name", file);
}

// parse gives a result that tests false when it refuses the text, with the reason left in problem.
void setInputSuffix(Options &options, const QString &text)
{
    QString problem;
    options.inputSuffixes = digitprep::InputSuffixes::parse(text, problem);
    if (!options.inputSuffixes)
        badUsage(options, problem);
}

// "I/N": part I (from 0) of N.
void setShard(Options &options, const QString &value)
{
    // Without a '/', slash is -1 and both halves below become the whole text, hence the test of
    // slash in the condition. "1/2/3" fails as well, since "2/3" is not a number.
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    bool partOk = false;
    bool partsOk = false;
    const int part = value.left(slash).toInt(&partOk);
    const int parts = value.mid(slash + 1).toInt(&partsOk);
    // Parts count from 0, so "0/4" to "3/4" are accepted and "4/4" is not. An accepted N is at
    // least 1, which is why parseOptions can read shards > 0 as "--shard was given".
    if (slash < 0 || !partOk || !partsOk || parts < 1 || part < 0 || part >= parts)
        badUsage(options, QStringLiteral("--shard takes I/N, a part I from 0 to N - 1 of N parts, not '%1'")
                              .arg(value));
    else
        options.shardPart = part, options.shards = parts;
}

// The limits in the test and in the message come from the same constants. The user's text is put
// in by the last arg call: put in earlier, a "%2" inside it would be taken for a place to fill.
void setGridCells(Options &options, const QString &value)
{
    bool number = false;
    const int cells = value.toInt(&number);
    if (!number || cells < digitprep::kMinGridCells || cells > digitprep::kMaxGridCells)
        badUsage(options, QStringLiteral("the grid must be a whole number of cells from %1 to %2, not '%3'")
                              .arg(digitprep::kMinGridCells)
                              .arg(digitprep::kMaxGridCells)
                              .arg(value));
    else
        options.settings.sample.shape.cells = cells;
}

void setGroup(Options &options, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    // Validity comes first because captureCount gives -1 for an invalid expression, which would
    // then be reported as lacking a capture group and not with its syntax error.
    if (!expression.isValid()) {
        badUsage(options, QStringLiteral("the group pattern '%1' is not a regular expression: %2")
                              .arg(pattern, expression.errorString()));
        return;
    }
    // The first capture group supplies the group's name. A group written "(?:...)" does not
    // capture and is not counted here.
    if (expression.captureCount() < 1) {
        badUsage(options, QStringLiteral("the group pattern '%1' has no capture group to name the group, "
                                         "as in '/(writer[0-9]+)/'")
                              .arg(pattern));
        return;
    }
    // Reached with a valid pattern that has at least one capture group, which the code using it
    // may rely on.
    options.groups.setPattern(expression);
    options.groupGiven = true;
}

// A percentage of at most two decimals, so that it is a whole number of hundredths.
void setTestShare(Options &options, const QString &value)
{
    // Built once, on first use. Without a fraction the second capture is empty; "12." does not
    // match, as a point must be followed by a digit.
    static const QRegularExpression percentage(QStringLiteral("^([0-9]{1,3})(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = percentage.match(value);
    // Works in whole numbers, free of rounding. The fraction is padded on the right to two digits,
    // so "12.5" gives 1200 + 50 = 1250, "12.05" gives 1205 and "12" gives 1200. Text that does not
    // match becomes -1 and fails the range test below.
    const int hundredths = match.hasMatch()
                               ? match.captured(1).toInt() * 100
                                     + match.captured(2).leftJustified(2, QLatin1Char('0')).toInt()
                               : -1;
    // The pattern lets three digits through, so the upper limit is needed here: "100" is 10000 and
    // passes, "100.01" is 10001 and does not.
    if (hundredths < 0 || hundredths > 10000) {
        badUsage(options,
                 QStringLiteral("the test share must be a percentage from 0 to 100, with at most two "
                                "decimals, not '%1'")
                     .arg(value));
        return;
    }
    options.groups.setHeldOutShare(hundredths);
    // A share of 0 is valid, so the number alone could not show that the option was given; the
    // pairing with --test-output is checked by this flag.
    options.testShareGiven = true;
}

// The rows may stand in any order, since findRule compares whole names. A row's last value,
// repeats, is left out where it is false. Options::given records the long name from here, also for
// -j and -o.
const OptionRule kRules[] = {
    {"show", 0, false, [](Options &options, const QString &) { options.showGrids = true; }},
    {"quiet", 0, false, [](Options &options, const QString &) { options.quiet = true; }},
    {"jobs", 'j', true, setJobs},
    {"folders-from", 0, true,
     [](Options &options, const QString &file) {
         // List files, class trees and plain folders go into one list, which keeps them in the
         // order of the command line. The second value marks a file to read folder names from, the
         // third a class tree.
         options.folders.append({file, true});
     },
     true},
    {"ink-threshold", 0, true, setInkThreshold},
    {"input-suffix", 0, true, setInputSuffix},
    {"sheet", 0, true, setSheet},
    {"output", 'o', true,
     [](Options &options, const QString &file) {
         setName(options, options.settings.dataFile, "output", "a file name", file);
     }},
    {"manifest", 0, true,
     [](Options &options, const QString &file) {
         setName(options, options.manifestPath, "manifest", "a file name", file);
     }},
    {"keep-going", 0, false, [](Options &options, const QString &) { options.settings.keepGoing = true; }},
    {"pictures-to", 0, true,
     [](Options &options, const QString &folder) {
         setName(options, options.picturesFolder, "pictures-to", "a folder name", folder);
     }},
    {"no-pictures", 0, false, [](Options &options, const QString &) { options.noPictures = true; }},
    {"class-folders", 0, true,
     [](Options &options, const QString &root) {
         // Checked here and not by setName, which overwrites a single string, while this option
         // adds an entry to the list at each use.
         if (root.isEmpty())
             badUsage(options, QStringLiteral("option '--class-folders' needs a folder name"));
         else
             options.folders.append({root, false, true});
     },
     true},
    {"npy", 0, true,
     [](Options &options, const QString &prefix) {
         setName(options, options.npyPrefix, "npy", "a file name prefix", prefix);
     }},
    {"shard", 0, true, setShard},
    {"join", 0, false, [](Options &options, const QString &) { options.join = true; }},
    {"grey", 0, false, [](Options &options, const QString &) { options.settings.sample.shape.grey = true; }},
    {"normalise", 0, false,
     [](Options &options, const QString &) { options.settings.sample.shape.normalise = true; }},
    {"grid", 0, true, setGridCells},
    {"flags", 0, false, [](Options &options, const QString &) { options.flags = true; }},
    {"report", 0, true,
     [](Options &options, const QString &file) {
         setName(options, options.reportPath, "report", "a file name", file);
         // Sets the flag without adding "flags" to Options::given, so the --shard check has to
         // look for "report" by its own name.
         options.flags = true;
     }},
    {"group", 0, true, setGroup},
    {"test-share", 0, true, setTestShare},
    {"test-output", 0, true,
     [](Options &options, const QString &file) {
         setName(options, options.settings.testDataFile, "test-output", "a file name", file);
     }},
    {"help", 0, false, [](Options &options, const QString &) { options.action = Options::Action::Help; }},
    {"version", 0, false,
     [](Options &options, const QString &) { options.action = Options::Action::Version; }},
};

// The rule argument names, and where its value starts within it (nullptr when it holds none).
const OptionRule *findRule(const char *argument, const char *&inlineValue)
{
    // Expects an argument that starts with '-' and has at least one more character; parseOptions
    // sorts out the rest, "--" included, before calling. A nullptr value tells it to look at the
    // next argument.
    inlineValue = nullptr;
    for (const OptionRule &rule : kRules) {
        if (argument[1] == '-') {
            const std::size_t length = std::strlen(rule.name);
            if (std::strncmp(argument + 2, rule.name, length) != 0)
                continue;
            // The name matched as a prefix, so what follows decides: "--grids" leaves "s" and is
            // not --grid, while "--grid=20" leaves "=20".
            const char *rest = argument + 2 + length;
            if (*rest == '\0' || (*rest == '=' && rule.takesValue)) {
                // "--output=" gives a pointer to an empty string, not nullptr, so the value counts
                // as given and the next argument is left alone.
                inlineValue = *rest == '=' ? rest + 1 : nullptr;
                return &rule;
            }
        } else if (rule.letter != 0 && argument[1] == rule.letter
                   && (argument[2] == '\0' || rule.takesValue)) {
            // "-j4" gives "4" and "-j" alone gives nullptr. An '=' is not dropped in this form:
            // "-j=4" gives "=4", which setJobs refuses.
            inlineValue = argument[2] != '\0' ? argument + 2 : nullptr;
            return &rule;
        }
    }
    return nullptr;
}

// A join reads the parts' files and writes the joined ones: the options that shape a run have been
// fixed by the parts, and the positional arguments are the parts' data files.
Options &checkJoin(Options &options)
{
    // Lists what is allowed, not what is barred, so a new option is refused with --join until it
    // is added here. Long names suffice, as -o is recorded as "output".
    static const QStringList kWithJoin{QStringLiteral("join"), QStringLiteral("output"),
                                       QStringLiteral("manifest"), QStringLiteral("npy"),
                                       QStringLiteral("test-output")};
    // as_const keeps the range loop from detaching the Qt list, that is, from copying it when it
    // is shared. The first option not allowed, in command-line order, is the one reported.
    for (const Options::Given &option : std::as_const(options.given))
        if (!kWithJoin.contains(option.name)) {
            badUsage(options, QStringLiteral("option '--%1' cannot be used with '--join'").arg(option.name));
            return options;
        }
    // --folders-from and --class-folders have been refused above, so what is left in folders came
    // from positional arguments.
    for (const Options::FolderSource &source : std::as_const(options.folders))
        options.joinParts.append(source.name);
    // The names have moved to joinParts; left here they would also stand as folders to run.
    options.folders.clear();
    if (options.joinParts.isEmpty())
        badUsage(options, QStringLiteral("--join needs the data files of the parts to join"));
    return options;
}

} // namespace

// Bytes that are not valid are replaced on decoding, so encoding the result gives other bytes than
// the argument's, and the comparison shows it. decoded is filled even when this returns false, and
// parseOptions quotes it in its messages.
bool decodedExactly(const QByteArray &argument, QString &decoded)
{
    decoded = QFile::decodeName(argument);
    return QFile::encodeName(decoded) == argument;
}

// Encodes the strings back to bytes and lays them out as main receives them, so that both ways in
// share one set of rules.
Options parseArguments(const QStringList &arguments)
{
    // Owns the bytes that argv points into, so it must stay unchanged and alive until parseOptions
    // returns. It is filled completely before a pointer is taken.
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(arguments.size()));
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    // Stands in the program name's place, which parseOptions passes over by starting at 1. The
    // const_cast is sound because parseOptions reads the arguments and does not write to them.
    std::vector<char *> argv{const_cast<char *>("")};
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    // Ends the array with a null pointer, as main's argv does. The count leaves it out: two
    // arguments make four entries and an argc of 3.
    argv.push_back(nullptr);
    return parseOptions(int(argv.size()) - 1, argv.data());
}

Options parseOptions(int argc, char *argv[])
{
    Options options;
    bool optionsEnded = false;
    std::vector<const OptionRule *> given;
    // Stops at the first argument that changes the action, so "--help --bogus" shows the help and
    // "--bogus --help" is bad usage. The continue after each badUsage below therefore ends the
    // loop.
    for (int i = 1; i < argc && options.action == Options::Action::Run; ++i) {
        const char *argument = argv[i];
        // A lone "-" and an empty argument count as folder names. The tests go from left to right,
        // so argument[1] is read only when there is a first character.
        if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
            QString directory;
            if (!decodedExactly(argument, directory))
                badUsage(options, QStringLiteral("folder name '%1' is not valid UTF-8").arg(directory));
            else
                options.folders.append({directory, false});
            continue;
        }
        // Just the first "--" is dropped; a second one meets optionsEnded above and is taken as a
        // folder name.
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        const char *value = nullptr;
        const OptionRule *rule = findRule(argument, value);
        if (!rule) {
            badUsage(options, QStringLiteral("unknown option '%1'").arg(QFile::decodeName(argument)));
            continue;
        }
        // A rule is a single element of kRules, so comparing pointers is enough to catch "-j 2
        // --jobs 3" as the same option given twice.
        if (rule->takesValue && !rule->repeats) {
            if (std::find(given.cbegin(), given.cend(), rule) != given.cend()) {
                badUsage(options, QStringLiteral("option '--%1' may be given only once")
                                      .arg(QLatin1String(rule->name)));
                continue;
            }
            given.push_back(rule);
        }
        QString text;
        if (rule->takesValue && !value) {
            // Keeps the step below from passing the last argument and reading the null pointer at
            // the end of argv.
            if (i + 1 == argc) {
                badUsage(options,
                         QStringLiteral("option '%1' needs a value").arg(QFile::decodeName(argument)));
                continue;
            }
            // Moves i on so that the value is not read again as an argument. It is taken whatever
            // it looks like: "--folders-from -" needs this, and "-o --quiet" names a file
            // "--quiet".
            value = argv[++i];
        }
        // Without a value, text stays empty, and that is what apply receives.
        if (value && !decodedExactly(value, text)) {
            badUsage(options, QStringLiteral("the value '%1' of option '%2' is not valid UTF-8")
                                  .arg(text, QFile::decodeName(argument)));
            continue;
        }
        // Records options in the order given and under their long names, for the checks that must
        // name the one the user typed.
        options.given.append({QLatin1String(rule->name), text});
        rule->apply(options, text);
    }
    // Help, version and bad usage leave here, so the checks below cannot replace the first problem
    // found.
    if (options.action != Options::Action::Run)
        return options;
    // Copies are found by the decoded picture, which only the workers see.
    options.settings.sample.hashPicture = options.flags;
    // Must come before the checks on pairs of options: a join takes --test-output without
    // --test-share, which those checks refuse.
    if (options.join)
        return checkJoin(options);
    // A part sees its own samples only: what needs the whole set is made from the joined one.
    for (const Options::Given &option : std::as_const(options.given))
        if (options.shards > 0
            && (option.name == QLatin1String("sheet") || option.name == QLatin1String("flags")
                || option.name == QLatin1String("report"))) {
            // Searching the options given, and not testing options.flags, lets the message name
            // --report when that is what turned the flags on.
            badUsage(options, QStringLiteral("option '--%1' cannot be used with '--shard': make it from the "
                                             "joined data set")
                                  .arg(option.name));
            return options;
        }
    // One chain of else-ifs, so at most one of these problems is reported. With none, the action
    // is still Run.
    if (options.noPictures && !options.picturesFolder.isEmpty())
        badUsage(options, QStringLiteral("options '--pictures-to' and '--no-pictures' exclude each other"));
    // Each is of no use without the other: a share needs a file, a file needs its share.
    else if (options.testShareGiven && options.settings.testDataFile.isEmpty())
        badUsage(options,
                 QStringLiteral("option '--test-share' needs '--test-output FILE' for the held-out samples"));
    else if (!options.testShareGiven && !options.settings.testDataFile.isEmpty())
        badUsage(options,
                 QStringLiteral("option '--test-output' needs '--test-share PCT' to hold samples out"));
    return options;
}
