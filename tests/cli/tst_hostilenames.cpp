// Names from the user's disk that hold '%' followed by a digit: the files the batch program makes
// from them and the messages that name them keep them as they are, never reading the sign as a
// place for another value.

#include "batchprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

// Both tests run the batch program in a fresh temporary folder and look only at its exit status,
// its messages and the files it leaves. Each passes a path holding a sign such as %1, then expects
// the same characters back, in the names of the pages made or in the text of the join's refusal.
class TestHostileNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sheetPagesAreNamedAfterTheSheet_data();
    void sheetPagesAreNamedAfterTheSheet();
    void joinNamesAFailedPartAsGiven();
};

void TestHostileNames::sheetPagesAreNamedAfterTheSheet_data()
{
    // The sheet goes to --sheet verbatim; the pages are paths from the run's folder.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("pages");

    // The page number goes before the suffix: page 1 of s%1%3.png is s%1%3-001.png. Were the name
    // used as a pattern for QString::arg, its %1 would be filled in and the file would turn up
    // under another name.
    QTest::newRow("a sign in the name")
        << QStringLiteral("s%1%3.png")
        << QStringList{QStringLiteral("s%1%3-001.png"), QStringLiteral("s%1%3-002.png")};
    QTest::newRow("a sign in the folder")
        << QStringLiteral("p%2/s.png")
        << QStringList{QStringLiteral("p%2/s-001.png"), QStringLiteral("p%2/s-002.png")};
    // With no suffix to go before, the number ends the name.
    QTest::newRow("no suffix") << QStringLiteral("%2%3")
                               << QStringList{QStringLiteral("%2%3-001"), QStringLiteral("%2%3-002")};
}

// A sheet of 497 folders takes two pages, each named after the sheet with its page number.
void TestHostileNames::sheetPagesAreNamedAfterTheSheet()
{
    QFETCH(QString, sheet);
    QFETCH(QStringList, pages);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Made for every row, as the listing of files below looks into it whichever sheet is asked
    // for.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("p%2")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("d")));
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(writeRectangleDigit(dir.filePath(QStringLiteral("d")), digit));
    // One folder named 497 times fills the second page with only ten bitmaps on disk.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("folders.txt")), QByteArray("d\n").repeated(497)));

    const BatchResult result =
        runBatch(dir.path(), {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"),
                              QStringLiteral("--folders-from"), QStringLiteral("folders.txt"),
                              QStringLiteral("--sheet"), sheet});
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // A picture that is missing or unreadable loads as a null QImage of height 0, so this checks
    // existence and content together.
    for (const QString &page : std::as_const(pages))
        QVERIFY2(QImage(dir.filePath(page)).height() > 1,
                 qPrintable(page + QStringLiteral(" is not a page")));
    // Both places a page can land in are listed, so that a page under a wrong name, or one too
    // many, shows in the count once the list and the data file are taken out.
    QStringList made = QDir(dir.path()).entryList(QDir::Files)
                       + QDir(dir.filePath(QStringLiteral("p%2"))).entryList(QDir::Files);
    made.removeAll(QStringLiteral("folders.txt"));
    made.removeAll(QStringLiteral("test.data"));
    QCOMPARE(made.size(), pages.size());
}

// The join's refusal names the part that failed by the data file it was given and its status.
void TestHostileNames::joinNamesAFailedPartAsGiven()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *folder : {"f0", "f1", "p%1-0", "p%1-1"})
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
    for (int digit = 0; digit <= 9; ++digit) {
        QVERIFY(writeRectangleDigit(dir.filePath(QStringLiteral("f0")), digit));
        QVERIFY(writeRectangleDigit(dir.filePath(QStringLiteral("f1")), digit));
    }
    // Written after the loop, which would otherwise put a good digit 3 back. It makes part 0 fail
    // while part 1, given f1, succeeds.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("f0/3.bmp")), "BM this is no bitmap"));
    for (int part = 0; part < 2; ++part) {
        // The shard is filled in with arg, but the output path is joined from pieces: arg would
        // replace the %1 that has to stay in it.
        const BatchResult result =
            runBatch(dir.path(),
                     {QStringLiteral("--quiet"), QStringLiteral("--no-pictures"), QStringLiteral("--shard"),
                      QStringLiteral("%1/2").arg(part), QStringLiteral("-o"),
                      QStringLiteral("p%1-") + QString::number(part) + QStringLiteral("/t.data"),
                      QStringLiteral("f0"), QStringLiteral("f1")});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, part == 0 ? 1 : 0);
    }
    const BatchResult join = runBatch(dir.path(), {QStringLiteral("--join"), QStringLiteral("p%1-0/t.data"),
                                                   QStringLiteral("p%1-1/t.data"), QStringLiteral("-o"),
                                                   QStringLiteral("joined.data")});
    QVERIFY(join.finished);
    QCOMPARE(join.exitCode, 1);
    // Filling in the message one arg at a time would put the next value into the name's own %1,
    // giving p1-0/t.data for a status of 1.
    QVERIFY2(join.err.contains("part 0 of 2 (p%1-0/t.data) failed (exit status 1)"), join.err.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("joined.data"))));
}

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
