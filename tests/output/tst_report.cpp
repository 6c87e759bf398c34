/*
 * Checks the HTML page that DataSetReport builds from an audit, a tally and a callback that hands
 * it a ReportSource. auditOf makes small sets whose flawed samples are known by item number; the
 * tests render them and search the text for exact fragments. initTestCase has to come first, since
 * it writes the picture behind hostileName_, which several pages show. The last test leaves the
 * page aside and checks the size and corners of what thumbnailPng returns.
 */
#include "output/report.h"

#include "bandgrids.h"
#include "bmpbuilder.h"
#include "output/writtenfiles.h"
#include "planes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace digitprep;
using namespace testsupport;

namespace {

// An audit of writers folders of the ten digits: the samples at blanks are blank pages, the one
// at mislabelled a 7 under its own digit.
DataSetAudit auditOf(int writers, int mislabelled, const QList<int> &blanks,
                     qint64 exhaustiveSamples = kExhaustiveSamples)
{
    DataSetAudit audit(exhaustiveSamples);
    // An item's tens are its writer and its last figure its digit, so item 62 is writer 6's 2. A
    // mislabelled of -1 matches no item and gives a set without a wrong label.
    for (int item = 0; item < writers * 10; ++item) {
        DigitSample sample;
        sample.crop = {60, 60};
        if (!blanks.contains(item))
            sample.grid = bandGrid(item == mislabelled ? 7 : item % 10, item / 10);
        audit.add(qualityRecord(sample, item % 10, item, item + 1, groupId(QString::number(item / 10))));
    }
    // The records are compared with one another, so this has to wait until the last one is added.
    audit.analyse(2);
    return audit;
}

// Every picture's src in html.
QStringList imageSources(const QString &html)
{
    QStringList sources;
    // The [^>]* keeps the match inside one tag, so a src that belongs to a later element is not
    // taken for this picture's.
    const QRegularExpression image(QStringLiteral("<img [^>]*src=\"([^\"]*)\""));
    for (auto match = image.globalMatch(html); match.hasNext();)
        sources.append(match.next().captured(1));
    return sources;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesFromTheDiskAreShownAsText();
    void pageLoadsNothingAndRunsNothing();
    void everyPictureIsInlineAndDecodes();
    void suspectShowsItsSuggestion();
    void longFlagListsAreCut();
    void boundedSearchIsSaid();
    void unreadablePictureIsNamedInItsPlace();
    void thumbnailsFitTheirBox_data();
    void thumbnailsFitTheirBox();

private:
    QTemporaryDir dir_;
    // A picture that really exists under a name that reads as a tag. It holds no slash, so it is
    // one file name and not a path.
    QString hostileName_;
};

void TestReport::initTestCase()
{
    QVERIFY(dir_.isValid());
    QImage picture = whitePicture(90, 120);
    fillRect(picture, 20, 30, 60, 100, qRgb(0, 0, 0));
    hostileName_ = dir_.filePath(QStringLiteral("<img src=x onerror=alert(1)>.bmp"));
    QVERIFY(writeFile(hostileName_, buildBmp(picture, BmpKind::Rgb24)));
}

void TestReport::namesFromTheDiskAreShownAsText()
{
    // Item 62 becomes a suspect, which gives the page a figure in which to show the file's name.
    const DataSetAudit audit = auditOf(12, 62, {});
    RunTally tally;
    // The outcome's word reaches the page as text too, so it carries a tag of its own.
    tally.add(QStringLiteral("<b>ok</b>"), 3);
    const QString html = QString::fromUtf8(DataSetReport(audit, tally, [this](std::uint32_t) {
                                               return ReportSource{hostileName_, dir_.path()};
                                           }).html());
    QVERIFY(!html.contains(QStringLiteral("<img src=x")));
    QVERIFY(!html.contains(QStringLiteral("<b>ok")));
    // The escaped forms must be there: without these two checks a page that left the names out
    // altogether would pass.
    QVERIFY(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;.bmp")));
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;ok&lt;/b&gt;")));
}

void TestReport::pageLoadsNothingAndRunsNothing()
{
    // A blank page and a suspect, so that figures for both kinds of flag are on the page searched
    // below.
    const DataSetAudit audit = auditOf(12, 62, {5});
    const QString html = QString::fromUtf8(DataSetReport(audit, RunTally(), [this](std::uint32_t) {
                                               return ReportSource{hostileName_, QString()};
                                           }).html());
    // The policy comes before anything it must govern.
    const qsizetype policy = html.indexOf(
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "img-src data:; style-src 'unsafe-inline'\">"));
    // indexOf gives -1 for a policy that is absent or worded otherwise, so this also proves that
    // it is there.
    QVERIFY(policy > 0);
    // A page without a style element fails here as well, its index being -1.
    QVERIFY(policy < html.indexOf(QStringLiteral("<style>")));
    // HTML and CSS names may be written in either case, so the searches ignore it.
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("href="), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("url("), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("@import"), Qt::CaseInsensitive));
}

void TestReport::everyPictureIsInlineAndDecodes()
{
    const DataSetAudit audit = auditOf(12, 62, {5, 17});
    const QString html = QString::fromUtf8(DataSetReport(audit, RunTally(), [this](std::uint32_t) {
                                               return ReportSource{hostileName_, QString()};
                                           }).html());
    const QStringList sources = imageSources(html);
    // A thumbnail and a grid for each of the two blank pages and the suspect.
    QCOMPARE(sources.size(), 6);
    const QString prefix = QStringLiteral("data:image/png;base64,");
    for (const QString &source : sources) {
        QVERIFY2(source.startsWith(prefix), qPrintable(source.left(60)));
        const QImage image =
            QImage::fromData(QByteArray::fromBase64(source.mid(prefix.size()).toLatin1()), "PNG");
        // fromBase64 skips characters it does not know instead of failing, so damaged data shows
        // only here, as a picture that does not decode.
        QVERIFY(!image.isNull());
        QVERIFY(image.width() <= DataSetReport::kThumbnailPixels);
    }
}

void TestReport::suspectShowsItsSuggestion()
{
    const DataSetAudit audit = auditOf(12, 62, {});
    RunTally tally;
    // Twelve "ok" for each digit and one "missing" for digit 4, which gives the two table rows
    // below: 12 in the first column, and four zeros before the 1.
    for (int item = 0; item < 120; ++item)
        tally.add(QStringLiteral("ok"), item % 10);
    tally.add(QStringLiteral("missing"), 4);
    const QString html = QString::fromUtf8(DataSetReport(audit, tally, [this](std::uint32_t) {
                                               return ReportSource{hostileName_, QString()};
                                           }).html());
    QVERIFY(html.contains(
        QStringLiteral("sample 63, line 63, digit 2<br>suspect<br>suggested 7 (1 of the vote)")));
    QVERIFY(html.contains(QStringLiteral("<h2 id=\"suspect\">")));
    QVERIFY(html.contains(QStringLiteral("suspect (1)</h2>")));
    QVERIFY(html.contains(QStringLiteral("<tr><td class=\"name\">ok</td><td>12</td>")));
    QVERIFY(html.contains(QStringLiteral(
        "<tr><td class=\"name\">missing</td><td>0</td><td>0</td><td>0</td><td>0</td><td>1</td>")));
    // Of the 120 samples only item 62 finds another digit nearest: 119 / 120 is 99.17 %, shown as
    // 99.2.
    QVERIFY(html.contains(QStringLiteral("health: 1-NN accuracy across groups 99.2 %")));
}

void TestReport::longFlagListsAreCut()
{
    QList<int> blanks;
    // Seven more than the page shows for one flag, the 7 that the closing sentence has to name.
    for (int item = 0; item < DataSetReport::kShownPerFlag + 7; ++item)
        blanks.append(item);
    const DataSetAudit audit = auditOf(40, -1, blanks);
    const QString html =
        QString::fromUtf8(DataSetReport(audit, RunTally(), [](std::uint32_t) {
                              return ReportSource{QStringLiteral("/nowhere/x.bmp"), QString()};
                          }).html());
    // Blank is the only flag in this set, so the figures of the whole page are those of one list.
    // A figcaption does not match the searched text.
    QCOMPARE(html.count(QStringLiteral("<figure")), DataSetReport::kShownPerFlag);
    QVERIFY(html.contains(QStringLiteral("<p>and 7 more, all in the manifest's flags column.</p>")));
}

void TestReport::boundedSearchIsSaid()
{
    const auto html = [](const DataSetAudit &audit) {
        return QString::fromUtf8(DataSetReport(audit, RunTally(), [](std::uint32_t) {
                                     return ReportSource{QStringLiteral("x.bmp"), QString()};
                                 }).html());
    };
    // 300 samples against a limit of 100 make the search bounded; the same set under the default
    // limit must not mention it.
    const QString bounded = html(auditOf(30, -1, {}, 100));
    QVERIFY(bounded.contains(
        QStringLiteral("each sample was compared with an evenly spaced 100 of the samples")));
    QVERIFY(bounded.contains(QStringLiteral("30 groups, each compared with 100 samples)")));
    QVERIFY(!html(auditOf(30, -1, {})).contains(QStringLiteral("evenly spaced")));
}

void TestReport::unreadablePictureIsNamedInItsPlace()
{
    const DataSetAudit audit = auditOf(12, 62, {});
    const QString html =
        QString::fromUtf8(DataSetReport(audit, RunTally(), [](std::uint32_t) {
                              return ReportSource{QStringLiteral("/nowhere/<x>.bmp"), QString()};
                          }).html());
    // A suspect has a thumbnail and a grid. The grid is drawn from the record, so it remains when
    // the file cannot be read.
    QCOMPARE(imageSources(html).size(), 1);
    // The text after the colon is left open; the name must be escaped in this message as well.
    QVERIFY(html.contains(QStringLiteral("cannot read /nowhere/&lt;x&gt;.bmp: ")));
}

void TestReport::thumbnailsFitTheirBox_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("small stays as it is") << 30 << 20 << QSize(30, 20);
    QTest::newRow("exactly the box") << 64 << 64 << QSize(64, 64);
    // The sizes fit a whole-number shrink, rounded up: 900 / 64 needs a factor of 15, giving 20 x
    // 60, and 1000 / 64 a factor of 16, where 62.5 becomes 63 and the width stays at 1.
    QTest::newRow("tall scan") << 300 << 900 << QSize(20, 60);
    QTest::newRow("one pixel wide") << 1 << 1000 << QSize(1, 63);
}

void TestReport::thumbnailsFitTheirBox()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, thumbnail);
    QImage picture = whitePicture(width, height);
    // The far edges are included, so a picture one pixel wide still gets ink, in the upper half of
    // its only column.
    fillRect(picture, 0, 0, width / 2, height / 2, qRgb(0, 0, 0));
    const QString path = dir_.filePath(QStringLiteral("thumb.bmp"));
    QVERIFY(writeFile(path, buildBmp(picture, BmpKind::Rgb24)));
    const QImage shrunk = QImage::fromData(thumbnailPng(path), "PNG");
    QCOMPARE(shrunk.size(), thumbnail);
    // The top-left corner is ink, the bottom-right paper.
    QCOMPARE(qGray(shrunk.pixel(0, 0)), 0);
    QCOMPARE(qGray(shrunk.pixel(shrunk.width() - 1, shrunk.height() - 1)), 255);
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
