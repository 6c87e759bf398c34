// digitprep-batch seen from outside: its output streams, exit status and the files it leaves.

#include "batchprocess.h"
#include "bmpbuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// Planted as test.data before a run. A run has to replace or remove it, while a command that
// merely answers has to leave it alone.
const QByteArray kStaleData = "stale line\r\n";

// The 16 x 16 rows --show prints for a data file line: '#' where the field is 1.0000.
QStringList gridRows(const QString &dataLine)
{
    // The first 256 fields are the picture, row by row: x = 3 in row y = 2 is field 16 * 2 + 3 =
    // 35. value() gives an empty string past the end, so a short line yields dots instead of an
    // assertion.
    const QStringList fields = dataLine.split(QLatin1Char(' '));
    QStringList rows;
    for (int y = 0; y < 16; ++y) {
        QString row;
        for (int x = 0; x < 16; ++x)
            row += fields.value(16 * y + x) == QLatin1String("1.0000") ? QLatin1Char('#') : QLatin1Char('.');
        rows.append(row);
    }
    return rows;
}

} // namespace

class TestBatchCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every row of a table, so no row sees files left by
    // another.
    void init();
    void cleanup();

    void runsTheDigitsOfOneFolder_data();
    void runsTheDigitsOfOneFolder();
    void missingMessageFollowsItsDigitLine();
    void unreadableBitmapEndsTheRun();
    void memoryShortageNamesTheBitmap();
    void paddingAfterRunLengthCodesCostsNoMemory();
    void workersFitWhereOneThreadFits_data();
    void workersFitWhereOneThreadFits();
    void blockedWriteEndsTheRun_data();
    void blockedWriteEndsTheRun();
    void fileSizeLimitEndsTheRun();
    void unwritableOutputIsReported_data();
    void unwritableOutputIsReported();
    void showPrintsTheGridOfEachLine();
    void severalFoldersShareOneDataFile_data();
    void severalFoldersShareOneDataFile();
    void defaultFolderLiesBesideTheProgram();
    void systemReasonsStayEnglishInAnyLocale();
    void loadsNoLibraryFromTheWorkingDirectory();
    void answersWithoutRunning_data();
    void answersWithoutRunning();
    void folderNameThatIsNotUtf8IsRefused();
    void mistakesAreNamed_data();
    void mistakesAreNamed();

private:
    QString work() const { return work_->path(); }
    QString images() const { return images_->path(); }
    // The program is not told this path. It writes test.data into its working directory, which
    // runBatch sets to work().
    QString dataFile() const { return work() + QStringLiteral("/test.data"); }
    void writeRectangleDigits(const QString &directory, const QList<int> &digits);
    void copyProgramWithOwnImages(QString &program, QString &besideProgram);

    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QTemporaryDir> images_;
};

void TestBatchCommand::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    images_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid() && images_->isValid());
}

void TestBatchCommand::cleanup()
{
    // Destroying a QTemporaryDir deletes its folder. Qt Test runs cleanup after a failed row too,
    // so nothing piles up.
    work_.reset();
    images_.reset();
}

// A failing QVERIFY2 returns from this helper alone. The failure is recorded for the test, but the
// caller's next line still runs unless it asks QTest::currentTestFailed().
void TestBatchCommand::writeRectangleDigits(const QString &directory, const QList<int> &digits)
{
    for (int digit : digits)
        QVERIFY2(writeRectangleDigit(directory, digit), qPrintable(digitPath(directory, digit)));
}

void TestBatchCommand::runsTheDigitsOfOneFolder_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("dataBytes"); // -1: no data file afterwards

    // A data line takes 1,813 bytes, so ten make 18,130. The 256 fields of six characters with a
    // space after each take 1,792 of them; the other 21 are the label and "\r\n".
    QTest::newRow("all ten present") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 0 << 18130;
    QTest::newRow("only 7 present") << QList<int>{7} << 3 << 1813;
    QTest::newRow("only 3 and 5 present") << QList<int>{3, 5} << 3 << 2 * 1813;
    // With no digit to write there is nothing to replace the old data file with, so it has to be
    // gone instead of passing for this run's result.
    QTest::newRow("none present") << QList<int>{} << 3 << -1;
}

void TestBatchCommand::runsTheDigitsOfOneFolder()
{
    QFETCH(QList<int>, present);
    QFETCH(int, exitCode);
    QFETCH(int, dataBytes);

    writeRectangleDigits(images(), present);
    // Makes a run that appends to the old file, or leaves it lying there, show up in the
    // comparisons below.
    QVERIFY(writeAll(dataFile(), kStaleData));

    const BatchResult result = runBatch(work(), {images()});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);

    const ExpectedRun expected = expectedRun(images(), present);
    const QStringList out = lines(result.out);
    const QStringList err = lines(result.err);
    // Compared as a whole, but reported through firstDifference, which names the first line that
    // differs and cuts it to 120 characters.
    QVERIFY2(out == expected.log,
             qPrintable(QStringLiteral("stdout: ") + firstDifference(out, expected.log)));
    QVERIFY2(err == expected.missing,
             qPrintable(QStringLiteral("stderr: ") + firstDifference(err, expected.missing)));

    if (dataBytes < 0) {
        QVERIFY2(!QFileInfo::exists(dataFile()), "the stale test.data survived a run without digits");
    } else {
        const QByteArray data = readAll(dataFile());
        QCOMPARE(data.size(), dataBytes);
        COMPARE_DATA_LINES(data, expected.data);
        // Looks at the raw bytes for the "\r\n" after the last label. present.last() is the last
        // digit written because the rows list their digits in ascending order, and an empty list
        // takes the other branch.
        QVERIFY(data.endsWith((oneHotLabel(present.last()) + QStringLiteral("\r\n")).toLatin1()));
    }
    for (int digit = 0; digit <= 9; ++digit) {
        const QImage grid(gridImagePath(images(), digit));
        // QImage is null for a file that is not there, so a single expression covers both sides: a
        // 16 x 16 picture for a digit that was present, none for one that was not.
        QVERIFY2(present.contains(digit) ? grid.size() == QSize(16, 16) : grid.isNull(),
                 qPrintable(gridImagePath(images(), digit)));
    }
}

void TestBatchCommand::missingMessageFollowsItsDigitLine()
{
    // Read through one channel, the two streams show whether standard output was flushed
    // before each message went to standard error.
    writeRectangleDigits(images(), {3, 5});
    // With merged channels, result.out holds both streams in the order they were written and
    // result.err stays empty.
    const BatchResult result = runBatch(work(), {images()}, batchProgram(), QProcess::MergedChannels);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);

    // Eight of the ten digits are missing, so there are eight places where a late flush would put
    // a message ahead of its digit's line.
    const QStringList expected = expectedRun(images(), {3, 5}).logAndMessages();
    const QStringList merged = lines(result.out);
    QVERIFY2(merged == expected, qPrintable(firstDifference(merged, expected)));
}

void TestBatchCommand::unreadableBitmapEndsTheRun()
{
    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Digits 6 to 9 stay readable, so a run that skipped the bad bitmap and went on would leave a
    // picture of 6.
    QVERIFY(writeAll(digitPath(images(), 5), "this is no bitmap\n"));

    const BatchResult result = runBatch(work(), {images()});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);

    // The digit's heading is logged before its bitmap is read, so "-- 5 --" is there without the
    // rest of its log.
    const QStringList expectedOut = rectangleDigitLogs(0, 4) << QStringLiteral("-- 5 --");
    const QStringList out = lines(result.out);
    QVERIFY2(out == expectedOut, qPrintable(firstDifference(out, expectedOut)));

    const QStringList err = lines(result.err);
    const QString prefix = QStringLiteral("digitprep-batch: cannot read ") + digitPath(images(), 5)
                           + QStringLiteral(": ");
    // The reason itself is left open: the message must be a single line with the right beginning
    // and some text after it.
    QVERIFY2(err.size() == 1 && err[0].startsWith(prefix) && err[0].size() > prefix.size(),
             result.err.constData());

    // The lines of the digits before the failure are kept, 0 to 4 here.
    const QStringList expectedData = rectangleDigitLines(0, 4);
    COMPARE_DATA_LINES(readAll(dataFile()), expectedData);
    QVERIFY(!QFileInfo::exists(gridImagePath(images(), 5)));
    QVERIFY(!QFileInfo::exists(gridImagePath(images(), 6)));
}

// A bitmap within the size limit whose plane (256 MB) does not fit the memory the process may
// use: the run ends like on any unreadable bitmap, with the file and the reason.
void TestBatchCommand::memoryShortageNamesTheBitmap()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#endif
    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5});
    // 16384 * 16384 is 268,435,456 pixels, at one byte each the 256 MB of the plane.
    constexpr int kSide = 16384;
    // At one bit per pixel a row takes 2,048 bytes and the whole file about 32 MB. The file by
    // itself would fit under the limit; it is the decoded plane that does not. The bytes 0xFF
    // select palette entry 1, white, throughout.
    const QByteArray bytes =
        testsupport::indexedBmpHeader({qRgb(0, 0, 0), qRgb(255, 255, 255)}, 1, kSide, kSide)
        + QByteArray(qsizetype(testsupport::indexedBmpStride(1, kSide)) * kSide, char(0xFF));
    QVERIFY(writeAll(digitPath(images(), 5), bytes));

    const BatchResult result = runBatch(work(), {images()}, batchProgram(), QProcess::SeparateChannels, [] {
        // 200u << 20 is 200 MB. The limit is set in the child before the program starts and stays
        // in force across exec, so the test process itself is not restricted.
        const rlimit limit{200u << 20, 200u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    // The exact text matters here: a bare allocation failure would name neither the file nor its
    // size.
    QCOMPARE(lines(result.err), QStringList{QStringLiteral("digitprep-batch: cannot read %1: not enough "
                                                           "memory for its 16384 x 16384 pixels")
                                                .arg(digitPath(images(), 5))});
    const QStringList expectedData = rectangleDigitLines(0, 4);
    COMPARE_DATA_LINES(readAll(dataFile()), expectedData);
}

void TestBatchCommand::paddingAfterRunLengthCodesCostsNoMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    // Checks that the cost of decoding follows the codes and not the file's length. Under the 200
    // MB limit set below, a program that read or mapped the whole file could not finish.
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#endif
    // Rectangle digit 5 run-length coded, bottom row first, and followed by 2 GiB that no code
    // reaches (a sparse file: it takes no disk space).
    const QRect ink = rectangleInk(5);
    QByteArray codes;
    // Fifty rows, from 49 down to 0, since a BMP of this kind stores its bottom row first.
    for (int y = 49; y >= 0; --y) {
        // The codes are pairs of run length and palette index. An ink row is 7 white, 20 black and
        // 13 white pixels, together the width of 40; other rows are a single run of 0x28 = 40
        // white ones. The byte counts are given because the data contains zero bytes, at which a
        // plain string would end.
        if (y >= ink.top() && y <= ink.bottom())
            codes += QByteArray::fromRawData("\x07\x01\x14\x00\x0d\x01", 6);
        else
            codes += QByteArray::fromRawData("\x28\x01", 2);
        // 00 00 ends a row.
        codes += QByteArray::fromRawData("\x00\x00", 2);
    }
    // 00 01 ends the bitmap. Everything after it in the file is padding to a decoder.
    codes += QByteArray::fromRawData("\x00\x01", 2);
    const QByteArray bitmap =
        testsupport::buildRleBmp(8, 40, 50, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, codes);
    QFile file(digitPath(images(), 5));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bitmap) == bitmap.size());
    // Growing the file with resize writes no data. The shift is done in qint64 because 2 << 30
    // does not fit an int.
    QVERIFY(file.resize(bitmap.size() + (qint64(2) << 30)));
    file.close();

    const BatchResult result = runBatch(work(), {images()}, batchProgram(), QProcess::SeparateChannels, [] {
        const rlimit limit{200u << 20, 200u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    QVERIFY(result.finished);
    // 3 and not 0, because the other nine digits are missing. A failure to decode digit 5 would
    // give 1.
    QVERIFY2(result.exitCode == 3, result.err.constData());
    COMPARE_DATA_LINES(readAll(dataFile()), QStringList{rectangleDigitLine(5)});
}

void TestBatchCommand::workersFitWhereOneThreadFits_data()
{
    // The -j values tried; empty for the default.
    QTest::addColumn<bool>("scans");
    QTest::addColumn<QStringList>("jobs");
    QTest::newRow("small digits, 32 workers") << false << QStringList{QStringLiteral("32")};
    QTest::newRow("scans of two sizes, every -j")
        << true << QStringList{QString(), QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("32")};
}

// Under the tightest limit on address space that a run without workers fits in, a run asked for
// many workers makes do with those that fit, and writes the same data file. With scans of two
// sizes the workers hold more than planes (the reader's buffers, what the memory allocator keeps
// of freed ones), and each -j, the default among them, still finishes with the same bytes.
void TestBatchCommand::workersFitWhereOneThreadFits()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limits leave");
#endif
    QFETCH(bool, scans);
    QFETCH(QStringList, jobs);
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--no-pictures")};

    const QString scanFiles[] = {work() + QStringLiteral("/small.bmp"),
                                 work() + QStringLiteral("/large.bmp")};
    if (scans) {
        const QSize sizes[] = {QSize(1625, 1625), QSize(3307, 4677)};
        for (int size = 0; size < 2; ++size) {
            QImage scan(sizes[size], QImage::Format_RGB888);
            scan.fill(Qt::white);
            QPainter(&scan).fillRect(QRect(QPoint(400, 300), sizes[size] / 2), Qt::black);
            QVERIFY(scan.save(scanFiles[size], "BMP"));
        }
    }
    const int folders = scans ? 10 : 100;
    for (int i = 0; i < folders; ++i) {
        const QString folder = work() + QStringLiteral("/set/f%1").arg(i);
        QVERIFY(QDir().mkpath(folder));
        if (!scans)
            writeRectangleDigits(folder, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        for (int digit = 0; scans && digit <= 9; ++digit)
            QVERIFY(QFile::link(scanFiles[(i + digit) % 3 == 0], digitPath(folder, digit)));
        arguments.append(folder);
    }
    const auto runUnder = [&](rlim_t megabytes, const QString &jobs) {
        const QStringList jobsOption = jobs.isEmpty() ? QStringList()
                                                      : QStringList{QStringLiteral("-j"), jobs};
        return runBatch(work(), jobsOption + arguments, batchProgram(), QProcess::SeparateChannels,
                        [megabytes] {
                            const rlimit limit{megabytes << 20, megabytes << 20};
                            ::setrlimit(RLIMIT_AS, &limit);
                        });
    };
    rlim_t fits = 400;
    QVERIFY(runUnder(fits, QStringLiteral("1")).exitCode == 0);
    // The tightest limit, to the megabyte, by halving the range that holds it.
    for (rlim_t failing = 16; fits - failing > 1;) {
        const rlim_t middle = (fits + failing) / 2;
        (runUnder(middle, QStringLiteral("1")).exitCode == 0 ? fits : failing) = middle;
    }
    // Where the kernel places the mappings moves that limit by a megabyte or so from run to run,
    // and how many workers' small allocations interleave in the one heap by up to about ten more
    // under load (seen at -j 32 in a loaded suite); 16 more keep every run inside it.
    fits += 16;
    const QByteArray oneThread = runUnder(fits, QStringLiteral("1")).exitCode == 0 ? readAll(dataFile())
                                                                                   : QByteArray();
    QCOMPARE(oneThread.count('\n'), 10 * folders);
    for (const QString &jobsValue : jobs) {
        const BatchResult many = runUnder(fits, jobsValue);
        QVERIFY2(many.exitCode == 0,
                 qPrintable(QStringLiteral("-j %1: ").arg(jobsValue) + QString::fromLocal8Bit(many.err)));
        QVERIFY2(readAll(dataFile()) == oneThread, qPrintable(jobsValue));
    }
}

void TestBatchCommand::blockedWriteEndsTheRun_data()
{
    // A directory of the file's name stops the write for root as well.
    QTest::addColumn<bool>("inImageFolder");
    // The name of the directory that is put where the program wants to write a file.
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<int>("lastDigit"); // the digit the run stops at

    // The very first write fails here, so the run stops at digit 0. In the second row digits 0 to
    // 4 get their pictures before 5 is blocked.
    QTest::newRow("test.data is a directory") << false << QStringLiteral("test.data") << 0;
    QTest::newRow("16x16-5.bmp is a directory") << true << QStringLiteral("16x16-5.bmp") << 5;
}

void TestBatchCommand::blockedWriteEndsTheRun()
{
    QFETCH(bool, inImageFolder);
    QFETCH(QString, blocker);
    QFETCH(int, lastDigit);

    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The path as the program prints it: test.data by its bare name, because it is written
    // relative to the working directory, and the picture with the folder given on the command
    // line.
    const QString blockerPath = inImageFolder ? images() + QLatin1Char('/') + blocker : blocker;
    QVERIFY(QDir(inImageFolder ? images() : work()).mkdir(blocker));

    const BatchResult result = runBatch(work(), {images()});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);

    // The range includes the digit the run stops at: its log lines are complete before the write
    // that fails.
    const QStringList expectedOut = rectangleDigitLogs(0, lastDigit);
    const QStringList out = lines(result.out);
    QVERIFY2(out == expectedOut, qPrintable(firstDifference(out, expectedOut)));

    const QStringList err = lines(result.err);
    const QString prefix = QStringLiteral("digitprep-batch: cannot write ") + blockerPath
                           + QStringLiteral(": ");
    QVERIFY2(err.size() == 1 && err[0].startsWith(prefix) && err[0].size() > prefix.size(),
             result.err.constData());

    if (inImageFolder) {
        // The data file is written before the 16 x 16 image, so the digit's line is kept.
        const QStringList expectedData = rectangleDigitLines(0, lastDigit);
        COMPARE_DATA_LINES(readAll(dataFile()), expectedData);
        // The program must not clear the obstacle away by replacing the directory with its file.
        QVERIFY(QFileInfo(blockerPath).isDir());
    } else {
        QVERIFY(QFileInfo(dataFile()).isDir());
    }
}

// Under a file size limit the data file outgrows it at digit 2 (5,439 bytes against 4,096): the
// write fails like one to a full disk, with the file and the reason, instead of the limit's signal
// killing the program part-way through the write.
void TestBatchCommand::fileSizeLimitEndsTheRun()
{
    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});

    const BatchResult result = runBatch(work(), {images()}, batchProgram(), QProcess::SeparateChannels, [] {
        // The limit holds for each file by itself. Two data lines take 3,626 bytes and fit in
        // 4,096, the third does not.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // runBatch leaves finished false for a process ended by a signal, which is how an unhandled
    // SIGXFSZ would show.
    QVERIFY2(result.finished, "the program was killed");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(lines(result.err), QStringList{QStringLiteral("digitprep-batch: cannot write test.data: ")
                                            + QString::fromLocal8Bit(std::strerror(EFBIG))});
    // Digit 2 is logged in full although its data line could not be stored.
    const QStringList expectedOut = rectangleDigitLogs(0, 2);
    const QStringList out = lines(result.out);
    QVERIFY2(out == expectedOut, qPrintable(firstDifference(out, expectedOut)));

    // Whole lines for 0 and 1 and nothing of 2: the failed write must not leave part of a line
    // behind.
    const QStringList expectedData = rectangleDigitLines(0, 1);
    COMPARE_DATA_LINES(readAll(dataFile()), expectedData);
    // Lists the whole folder, so a working copy left beside test.data would be noticed too.
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("test.data")});
}

void TestBatchCommand::unwritableOutputIsReported_data()
{
    // "IMAGES" stands for the image folder, which does not exist yet while the table is filled.
    // The test also uses it to tell a run from a command that merely answers.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("closedPipe"); // else a full disk
    QTest::addColumn<QString>("reason");

    const QString full = QStringLiteral("No space left on device");
    QTest::newRow("run, full disk") << QStringList{QStringLiteral("IMAGES")} << false << full;
    QTest::newRow("run, reader gone")
        << QStringList{QStringLiteral("IMAGES")} << true << QStringLiteral("Broken pipe");
    QTest::newRow("--version, full disk") << QStringList{QStringLiteral("--version")} << false << full;
    QTest::newRow("--help, full disk") << QStringList{QStringLiteral("--help")} << false << full;
}

// Standard output is replaced in the child: by /dev/full, or by a pipe whose reading end is
// already closed. A run still processes every digit, since the log is not what it is for, and
// then says why its log was lost.
void TestBatchCommand::unwritableOutputIsReported()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, closedPipe);
    QFETCH(QString, reason);

    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QVERIFY(writeAll(dataFile(), kStaleData));
    // Has to be read before the next line replaces the placeholder.
    const bool runs = arguments.contains(QStringLiteral("IMAGES"));
    arguments.replaceInStrings(QStringLiteral("IMAGES"), images());

    const BatchResult result =
        runBatch(work(), arguments, batchProgram(), QProcess::SeparateChannels, [closedPipe] {
            // Runs in the child after QProcess has connected its channels, so the dup2 below
            // replaces the pipe to the test. result.out is therefore empty and the checks rely on
            // standard error.
            int fd = -1;
            if (closedPipe) {
                // With the reading end closed, a write to the pipe raises SIGPIPE or fails with
                // EPIPE. The program has to survive it and report the reason, since death by a
                // signal would make finished false.
                int ends[2];
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    fd = ends[1];
                }
            } else {
                // Writes to /dev/full fail with ENOSPC, as on a full disk. If it cannot be opened,
                // standard output stays as it was and the test fails on the exit code.
                fd = ::open("/dev/full", O_WRONLY);
            }
            if (fd >= 0)
                ::dup2(fd, STDOUT_FILENO);
        });
    QVERIFY(result.finished);
    // A lost log makes the exit status 1 even though all ten digits were processed.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(lines(result.err),
             QStringList{QStringLiteral("digitprep-batch: cannot write standard output: ") + reason});
    if (runs) {
        COMPARE_DATA_LINES(readAll(dataFile()), rectangleDigitLines(0, 9));
        // The picture of the last digit shows that the run went on to its end after standard
        // output had failed.
        QVERIFY(QFileInfo::exists(gridImagePath(images(), 9)));
    } else {
        // --version and --help must not touch the data file even when their answer cannot be
        // written.
        COMPARE_DATA_LINES(readAll(dataFile()), kStaleData);
    }
}

void TestBatchCommand::showPrintsTheGridOfEachLine()
{
    // The sample digits are copied because a run writes its 16 x 16 pictures into the image
    // folder, which should not be the samples' own.
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(QFile::copy(sampleDigitPath(digit), digitPath(images(), digit)));

    // This run without --show supplies the reference for both the log and the data of the second
    // one.
    const BatchResult plain = runBatch(work(), {images()});
    QVERIFY(plain.finished);
    QCOMPARE(plain.exitCode, 0);
    const QByteArray plainData = readAll(dataFile());

    const BatchResult shown = runBatch(work(), {QStringLiteral("--show"), images()});
    QVERIFY(shown.finished);
    QCOMPARE(shown.exitCode, 0);
    QVERIFY(shown.err.isEmpty());
    COMPARE_DATA_LINES(readAll(dataFile()), plainData);

    const QStringList data = dataLines(plainData);
    const QStringList out = lines(shown.out);
    const QStringList log = lines(plain.out);
    constexpr int kLogLines = 7, kBlock = kLogLines + 16;
    QCOMPARE(data.size(), 10);
    QCOMPARE(out.size(), 10 * kBlock);
    for (int digit = 0; digit <= 9; ++digit) {
        const QStringList block = out.mid(digit * kBlock, kBlock);
        const QStringList expectedLog = log.mid(digit * kLogLines, kLogLines);
        QVERIFY2(block.mid(0, kLogLines) == expectedLog,
                 qPrintable(QStringLiteral("digit %1 log: ").arg(digit)
                            + firstDifference(block.mid(0, kLogLines), expectedLog)));
        // The expected grid is derived from the data line itself, so the test shows that the
        // printed picture and the stored values agree.
        const QStringList expectedRows = gridRows(data[digit]);
        QVERIFY2(block.mid(kLogLines) == expectedRows,
                 qPrintable(QStringLiteral("digit %1 grid: ").arg(digit)
                            + firstDifference(block.mid(kLogLines), expectedRows)));
    }
}

void TestBatchCommand::severalFoldersShareOneDataFile_data()
{
    // -1 equals no digit, so the loop that builds the second folder leaves nothing out.
    QTest::addColumn<int>("missingInSecond"); // -1: none
    QTest::addColumn<int>("exitCode");

    QTest::newRow("both folders complete") << -1 << 0;
    QTest::newRow("a bitmap missing in the second folder") << 4 << 3;
}

void TestBatchCommand::severalFoldersShareOneDataFile()
{
    QFETCH(int, missingInSecond);
    QFETCH(int, exitCode);

    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(QFile::copy(sampleDigitPath(digit), digitPath(images(), digit)));
    QTemporaryDir second;
    QVERIFY(second.isValid());
    QList<int> secondDigits;
    for (int digit = 0; digit <= 9; ++digit)
        if (digit != missingInSecond)
            secondDigits.append(digit);
    writeRectangleDigits(second.path(), secondDigits);

    // The first folder alone leaves a data file that the run over both must delete once.
    const BatchResult first = runBatch(work(), {images()});
    QVERIFY(first.finished);
    QCOMPARE(first.exitCode, 0);
    // The first folder holds the sample digits, for which no rectangle gives the expected lines.
    // Their own run is the reference instead.
    const QStringList firstData = dataLines(readAll(dataFile()));
    QCOMPARE(firstData.size(), 10);

    const BatchResult both = runBatch(work(), {images(), second.path()});
    QVERIFY(both.finished);
    QCOMPARE(both.exitCode, exitCode);

    const ExpectedRun secondRun = expectedRun(second.path(), secondDigits);
    // The log of the first folder must be the same as when it is run alone, followed by that of
    // the second.
    const QStringList expectedOut = lines(first.out) + secondRun.log;
    const QStringList &expectedErr = secondRun.missing;
    // Twenty lines in the complete case. Deleting the file again before the second folder would
    // leave ten, and not deleting it at all would leave thirty.
    const QStringList expectedData = firstData + secondRun.data;
    const QStringList out = lines(both.out);
    const QStringList err = lines(both.err);
    QVERIFY2(out == expectedOut, qPrintable(QStringLiteral("stdout: ") + firstDifference(out, expectedOut)));
    QVERIFY2(err == expectedErr, qPrintable(QStringLiteral("stderr: ") + firstDifference(err, expectedErr)));
    COMPARE_DATA_LINES(readAll(dataFile()), expectedData);

    for (int digit = 0; digit <= 9; ++digit) {
        QVERIFY(QFileInfo::exists(gridImagePath(images(), digit)));
        // Exactly the missing digit has no picture in the second folder; the digits after it are
        // still processed.
        QCOMPARE(QFileInfo::exists(gridImagePath(second.path(), digit)), digit != missingInSecond);
    }
}

// Returns the copy's path and its images folder through the two references. Callers have to ask
// QTest::currentTestFailed() afterwards, since a failing check in here does not stop them.
void TestBatchCommand::copyProgramWithOwnImages(QString &program, QString &besideProgram)
{
    // A copy of the program with its own "images" folder beside it, holding only digit 7.
    const QString bin = work() + QStringLiteral("/bin");
    QVERIFY(QDir(work()).mkpath(QStringLiteral("bin/images")));
    program = bin + QStringLiteral("/digitprep-batch");
    // QFile::copy takes the permissions along, so the copy can be executed.
    QVERIFY(QFile::copy(batchProgram(), program));
    // The program's messages are compared as text, so links in the temporary path are resolved
    // before the name is used.
    besideProgram = QFileInfo(bin).canonicalFilePath() + QStringLiteral("/images");
    writeRectangleDigits(besideProgram, {7});
}

void TestBatchCommand::defaultFolderLiesBesideTheProgram()
{
    QString program;
    QString besideProgram;
    copyProgramWithOwnImages(program, besideProgram);
    if (QTest::currentTestFailed())
        return;

    // No folder is given, so the program falls back on the images folder beside itself. Using a
    // copy keeps whatever lies beside the built program out of the test.
    const BatchResult result = runBatch(work(), {}, program);
    QVERIFY(result.finished);
    // Digit 7 alone is there; the nine others are reported missing under the default folder's
    // path, which is how the test sees where the program looked.
    QCOMPARE(result.exitCode, 3);

    const ExpectedRun expected = expectedRun(besideProgram, {7});
    const QStringList err = lines(result.err);
    QVERIFY2(err == expected.missing, qPrintable(firstDifference(err, expected.missing)));
    COMPARE_DATA_LINES(readAll(dataFile()), expected.data);
}

void TestBatchCommand::systemReasonsStayEnglishInAnyLocale()
{
    // A German locale, built into a folder of the test's own, and the C library's German texts.
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/de_DE"))
        || !QFileInfo::exists(QStringLiteral("/usr/share/locale/de/LC_MESSAGES/libc.mo")))
        QSKIP("needs localedef, the de_DE locale source and libc's German messages "
              "(Debian packages locales and libc-l10n)");
    const QString locales = work() + QStringLiteral("/locales");
    QVERIFY(QDir().mkpath(locales));
    QProcess build;
    // -i names the locale source, -f the character set, and the last argument the folder the
    // compiled locale goes to.
    build.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                            QStringLiteral("UTF-8"), locales + QStringLiteral("/de_DE.UTF-8")});
    QVERIFY(build.waitForFinished(60000));
    // The check is for the compiled locale itself, not for localedef's exit status.
    QVERIFY2(QFileInfo::exists(locales + QStringLiteral("/de_DE.UTF-8/LC_MESSAGES")),
             build.readAllStandardError().constData());

    // Both ways of naming the folder: the default one makes the program build Qt's application
    // object, which takes the user's locale over. A data file that is a link to itself gives a
    // reason from the C library.
    QString program;
    QString besideProgram;
    copyProgramWithOwnImages(program, besideProgram);
    if (QTest::currentTestFailed())
        return;
    // The target is relative, so test.data points to test.data in the same folder and opening it
    // fails with ELOOP.
    QVERIFY(QFile::link(QStringLiteral("test.data"), dataFile()));
    // The environment belongs to the whole test process and child processes inherit it, so the old
    // values are kept for putting back.
    const QByteArray savedLocPath = qgetenv("LOCPATH");
    const QByteArray savedLcAll = qgetenv("LC_ALL");
    // A scope guard, because a failing QVERIFY or QCOMPARE returns early and later tests would
    // otherwise run under the German locale.
    const auto restore = qScopeGuard([&] {
        const auto put = [](const char *name, const QByteArray &value) {
            // A null array means the variable was not set at all, which differs from set but
            // empty; the former is undone by unsetting it.
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        };
        put("LOCPATH", savedLocPath);
        put("LC_ALL", savedLcAll);
    });
    // LOCPATH makes the C library look for locales in the test's folder, and LC_ALL overrides the
    // other locale variables.
    qputenv("LOCPATH", QFile::encodeName(locales));
    qputenv("LC_ALL", "de_DE.UTF-8");

    for (const QStringList &arguments : {QStringList(), QStringList{besideProgram}}) {
        const BatchResult result = runBatch(work(), arguments, program);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(lines(result.err).value(7),
                 QStringLiteral("digitprep-batch: cannot write test.data: Too many levels of "
                                "symbolic links"));
    }
}

void TestBatchCommand::loadsNoLibraryFromTheWorkingDirectory()
{
    // The working directory is where test.data goes, so it is the user's folder, not ours: files
    // in it named like the libraries the program needs must not be loaded.
    for (const char *library : {"libQt6Core.so.6", "libQt6Gui.so.6", "libstdc++.so.6"})
        QVERIFY(writeAll(work() + QLatin1Char('/') + QLatin1String(library), "not a library"));
    writeRectangleDigits(images(), {4});

    const BatchResult result = runBatch(work(), {images()});
    QVERIFY(result.finished);
    // 3 means the program started and got through the run with nine digits missing. Had it picked
    // up one of the false libraries, it would not have started.
    QVERIFY2(result.exitCode == 3, result.err.constData());
    COMPARE_DATA_LINES(readAll(dataFile()), QStringList{rectangleDigitLine(4)});
}

void TestBatchCommand::answersWithoutRunning_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // patterns for the whole stream
    QTest::addColumn<QString>("err");

    const auto exactly = [](const char *text) {
        return QRegularExpression::escape(QString::fromLatin1(text));
    };
    const QString badOption = exactly("digitprep-batch: unknown option '--frobnicate'\n"
                                      "Try 'digitprep-batch --help' for more information.\n");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral(
                                 "(?s)Usage: digitprep-batch \\[--show\\] \\[IMAGE_DIR \\.\\.\\.\\]\n.*\n")
                          << QString();
    // An option's description ends where the next option starts, with no line of an older text
    // left behind.
    QTest::newRow("help, the sheet described once")
        << QStringList{QStringLiteral("--help")} << 0
        << QStringLiteral("(?s)Usage: .*\n  --sheet FILE\\.png\n( {13}[^ ][^\n]*\n){6}  -o, --output FILE .*")
        << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << exactly("digitprep-batch " DIGITPREP_VERSION "\n") << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2 << QString()
                                    << badOption;
    QTest::newRow("unknown option after a folder")
        << QStringList{QStringLiteral("IMAGES"), QStringLiteral("--frobnicate")} << 2 << QString()
        << badOption;
    QTest::newRow("help after --show") << QStringList{QStringLiteral("--show"), QStringLiteral("--help")} << 0
                                       << QStringLiteral("(?s)Usage: .*") << QString();
}

void TestBatchCommand::answersWithoutRunning()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Digits and a stale data file are there, so a run that should not happen would show.
    writeRectangleDigits(images(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QVERIFY(writeAll(dataFile(), kStaleData));
    // Done here because the folder's name was not known when the table was filled.
    arguments.replaceInStrings(QStringLiteral("IMAGES"), images());

    const BatchResult result = runBatch(work(), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    const QString actualOut = QString::fromLocal8Bit(result.out);
    const QString actualErr = QString::fromLocal8Bit(result.err);
    // anchoredPattern makes the pattern cover the whole stream. An empty pattern therefore demands
    // an empty stream, which is how the rows say that nothing may be printed there.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(actualOut).hasMatch(),
             qPrintable(actualOut));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(actualErr).hasMatch(),
             qPrintable(actualErr));
    COMPARE_DATA_LINES(readAll(dataFile()), kStaleData);
    // Digit 0 would be the first picture a run writes, so its absence is enough.
    QVERIFY(!QFileInfo::exists(gridImagePath(images(), 0)));
}

// Such a name cannot be held as a path here, so it is refused as a whole instead of each of its
// bitmaps being reported missing. The shell passes the raw bytes, which a QStringList cannot.
void TestBatchCommand::folderNameThatIsNotUtf8IsRefused()
{
    // Qt cannot name this folder to remove it with the rest of the temporary one.
    const QByteArray folder = QFile::encodeName(work()) + "/lat\xe4";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    // rmdir removes empty folders only, which holds as long as the program writes nothing into
    // this one. The guard runs when the test function ends, before cleanup() deletes the folder
    // around it.
    const auto removeFolder = qScopeGuard([&folder] { ::rmdir(folder.constData()); });
    QVERIFY(writeAll(dataFile(), kStaleData));

    // The shell takes the program's path as $0 and replaces itself with it. printf turns the octal
    // 344 into the byte 0xE4, the one in the folder's name above, and the relative name is found
    // because the shell runs in work().
    const BatchResult result =
        runBatch(work(),
                 {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'lat\\344')\""),
                  batchProgram()},
                 QStringLiteral("/bin/sh"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 2);
    const QStringList err = lines(result.err);
    // The beginning and the end are checked separately, which leaves open how the message shows
    // the byte that is not valid.
    QVERIFY2(err.size() == 2 && err[0].startsWith(QStringLiteral("digitprep-batch: folder name 'lat"))
                 && err[0].endsWith(QStringLiteral("' is not valid UTF-8")),
             result.err.constData());
    COMPARE_DATA_LINES(readAll(dataFile()), kStaleData);
}

void TestBatchCommand::mistakesAreNamed_data()
{
    QTest::addColumn<QString>("folder");    // "folder", "absent" or "file": what DIR is
    QTest::addColumn<QStringList>("names"); // the name each digit's bitmap has in DIR, "" for none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("hints"); // after DIR's NOT FOUND lines, "DIR" for the folder

    // Gives the ten names 0 to 9 in one spelling: "%1.png" becomes "0.png" to "9.png".
    const auto each = [](const QString &pattern) {
        QStringList names;
        for (int digit = 0; digit <= 9; ++digit)
            names.append(pattern.arg(digit));
        return names;
    };
    // Used where DIR is not a folder: an empty name makes the test write no bitmap, and all ten
    // digits are expected as missing.
    const QStringList none(10, QString());
    QTest::newRow("no such folder") << QStringLiteral("absent") << none << QStringList()
                                    << QStringList{QStringLiteral("DIR: no such folder")};
    QTest::newRow("a file named as the folder") << QStringLiteral("file") << none << QStringList()
                                                << QStringList{QStringLiteral("DIR: not a folder")};
    QTest::newRow("PNG files without --input-suffix")
        << QStringLiteral("folder") << each(QStringLiteral("%1.png")) << QStringList()
        << QStringList{QStringLiteral(
               "DIR has 0.png to 9.png in place of 0.bmp to 9.bmp; --input-suffix .png reads them")};
    QTest::newRow("names in capitals")
        << QStringLiteral("folder") << each(QStringLiteral("%1.BMP")) << QStringList()
        << QStringList{QStringLiteral("DIR has 0.BMP to 9.BMP in place of 0.bmp to 9.bmp; "
                                      "--input-suffix .BMP reads them")};
    // Seven digits keep their proper names. The other three give one hint per spelling, and the
    // advice is to rename, since another --input-suffix would fit these files but no longer the
    // seven.
    QStringList twoSpellings = each(QStringLiteral("%1.bmp"));
    twoSpellings[3] = QStringLiteral("3.BMP");
    twoSpellings[5] = QStringLiteral("5.png");
    twoSpellings[6] = QStringLiteral("6.png");
    QTest::newRow("a few in other spellings among the rest")
        << QStringLiteral("folder") << twoSpellings << QStringList()
        << QStringList{QStringLiteral("DIR has 3.BMP in place of 3.bmp; rename it to read it"),
                       QStringLiteral(
                           "DIR has 5.png, 6.png in place of 5.bmp, 6.bmp; rename them to read them")};
    // The suffix asked for counts, not the default .bmp: the hint names 0.jpeg to 9.jpeg as what
    // was looked for.
    QTest::newRow("JPEG asked for as .jpeg, stored as .jpg")
        << QStringLiteral("folder") << each(QStringLiteral("%1.jpg"))
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral(".jpeg")}
        << QStringList{QStringLiteral(
               "DIR has 0.jpg to 9.jpg in place of 0.jpeg to 9.jpeg; --input-suffix .jpg reads them")};
    QTest::newRow("PNG asked for, BMP stored")
        << QStringLiteral("folder") << each(QStringLiteral("%1.bmp"))
        << QStringList{QStringLiteral("--input-suffix"), QStringLiteral(".png")}
        << QStringList{QStringLiteral("DIR has 0.bmp to 9.bmp in place of 0.png to "
                                      "9.png; --input-suffix .bmp reads them")};
    // Near misses that must give no hint: a further ending, a number above 9, another kind of
    // file, text before the digit and a directory. 9.bmp is right, so nine digits are still
    // reported missing.
    QStringList unrelated = none;
    unrelated[0] = QStringLiteral("0.bmp.bak");
    unrelated[1] = QStringLiteral("10.bmp");
    unrelated[2] = QStringLiteral("2.txt");
    unrelated[3] = QStringLiteral("digit3.bmp");
    unrelated[4] = QStringLiteral("4.png/");
    unrelated[9] = QStringLiteral("9.bmp");
    QTest::newRow("nothing that stands for a missing bitmap")
        << QStringLiteral("folder") << unrelated << QStringList() << QStringList();
}

// A folder with missing bitmaps is looked at once it is done: a hint for the likely mistake
// follows its NOT FOUND lines, which stay as they are, and comes in the same place for every
// number of jobs. A folder after it that is complete adds nothing.
void TestBatchCommand::mistakesAreNamed()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QFETCH(QStringList, options);
    QFETCH(QStringList, hints);

    // A name inside images() and not images() itself, so that it can also be absent or a plain
    // file.
    const QString dir = images() + QStringLiteral("/digits");
    if (folder == QLatin1String("file"))
        QVERIFY(writeAll(dir, "a file"));
    else if (folder == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(dir));
    // Each digit's rectangle under the name given; a name ending in "/" is a directory.
    const auto writeAs = [](const QString &directory, int digit, const QString &name) {
        if (name.endsWith(QLatin1Char('/')))
            return QDir(directory).mkdir(name);
        const QString path = directory + QLatin1Char('/') + name;
        // The bitmap is first written under its usual name and then renamed, unless that is the
        // name wanted. Its bytes stay the same whatever the suffix says.
        return writeRectangleDigit(directory, digit)
               && (path == digitPath(directory, digit) || QFile::rename(digitPath(directory, digit), path));
    };
    for (int digit = 0; digit <= 9; ++digit)
        if (!names[digit].isEmpty())
            QVERIFY(writeAs(dir, digit, names[digit]));
    const QString complete = images() + QStringLiteral("/complete");
    QVERIFY(QDir().mkdir(complete));
    // The rows with options give the suffix as their last element; without options the program's
    // default applies.
    const QString suffix = options.isEmpty() ? QStringLiteral(".bmp") : options.last();
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(writeAs(complete, digit, QString::number(digit) + suffix));

    QStringList expectedErr;
    // A digit counts as missing unless its name is exactly the digit and the suffix. In the row
    // with mixed spellings that leaves 3, 5 and 6.
    for (int digit = 0; digit <= 9; ++digit)
        if (names[digit] != QStringLiteral("%1").arg(digit) + suffix)
            expectedErr += dir + QStringLiteral("/%1").arg(digit) + suffix + QStringLiteral(" NOT FOUND!");
    // replace() changes the string it is called on, so it works on a copy of the hint.
    for (const QString &hint : hints)
        expectedErr += QStringLiteral("digitprep-batch: ") + QString(hint).replace(QLatin1String("DIR"), dir);
    // Both numbers of jobs are held to the same list, so hints and messages may not change places
    // when several workers run.
    for (const QString &jobs : {QStringLiteral("-j1"), QStringLiteral("-j4")}) {
        const BatchResult result = runBatch(work(), QStringList{jobs, QStringLiteral("--quiet")} + options
                                                        + QStringList{dir, complete});
        QVERIFY(result.finished);
        // A folder that is absent, or is a plain file, counts as ten missing bitmaps and not as
        // bad usage. The complete folder after it does not turn the status back to 0.
        QCOMPARE(result.exitCode, 3);
        const QStringList err = lines(result.err);
        QVERIFY2(err == expectedErr,
                 qPrintable(jobs + QStringLiteral(": ") + firstDifference(err, expectedErr)));
    }
}

// Builds a main() without a GUI application object, so these tests need no display.
QTEST_GUILESS_MAIN(TestBatchCommand)
#include "tst_batchcommand.moc"
