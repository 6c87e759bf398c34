/*
 * Checks how samples become QualityRecords and what is concluded from a whole set of them:
 * duplicates, suspects, swapped pairs and the health figure. writerRecords makes a synthetic set
 * in which record writer * 10 + digit is that writer's digit, and audited adds the records in
 * order and analyses them. The tests then read the flags, counts and health back from the audit.
 * One test calls searchNeighbours directly to give it a limit of its own.
 */
#include "quality/datasetaudit.h"
#include "quality/neighboursearch.h"
#include "quality/qualityrecord.h"

#include "bandgrids.h"
#include "bmpbuilder.h"
#include "pngbytes.h"
#include "planes.h"
#include "sample/digitsample.h"
#include "sample/picturehash.h"

#include <QtTest>

using namespace digitprep;
using namespace testsupport;

namespace {

// A crop of 100 x 100 keeps the "tiny" flag out of tests that are about something else. A hash of
// 0 is also what a sampler gives when it was not asked to hash.
DigitSample sampleOf(const Grid &grid, std::uint64_t hash = 0)
{
    DigitSample sample;
    sample.grid = grid;
    sample.crop = {100, 100};
    sample.pictureHash = hash;
    return sample;
}

// groups writer folders of the ten digits in run order, the record of writer w's digit d drawn
// as drawn[w * 10 + d] when that is given.
std::vector<QualityRecord> writerRecords(int groups, const QHash<int, int> &drawn = {})
{
    std::vector<QualityRecord> records;
    for (int writer = 0; writer < groups; ++writer) {
        // One group for each writer: neighbours are sought in other groups, so a set whose records
        // shared one group would have no health and no suspects.
        const std::uint32_t group = groupId(QStringLiteral("writer-%1").arg(writer));
        for (int digit = 0; digit < 10; ++digit) {
            // Only the drawing changes, not the label. With {62, 7}, writer 6's 2 is drawn as a 7
            // and still labelled 2.
            const int shown = drawn.value(writer * 10 + digit, digit);
            // Taken before the record is pushed, so a record's item equals its position and the
            // tests can index by it.
            const qint64 index = qint64(records.size());
            records.push_back(
                qualityRecord(sampleOf(bandGrid(shown, writer)), digit, index, index + 1, group));
        }
    }
    return records;
}

DataSetAudit audited(const std::vector<QualityRecord> &records, int threads = 1)
{
    DataSetAudit audit;
    for (const QualityRecord &record : records)
        audit.add(record);
    // Duplicates and neighbours are found among all the records, so the analysis follows the last
    // add.
    audit.analyse(threads);
    return audit;
}

} // namespace

// The tests share no fields; each builds its own set and can run alone.
class TestQuality : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packedGridsKeepEveryCell();
    void recordFlagsComeFromTheGridAndCrop_data();
    void recordFlagsComeFromTheGridAndCrop();
    void pictureHashTellsPicturesApart_data();
    void pictureHashTellsPicturesApart();
    void reencodedCopyHashesAlike();
    void duplicatesPointAtTheEarliest();
    void mislabelledSampleIsSuspect();
    void swappedDigitsOfOneWriterArePaired();
    void cleanSetHasNoSuspects();
    void healthIsTheOtherGroupsNearestGrid();
    void singleGroupHasNoHealth();
    void threadsChangeNothing();
    void boundedSearchComparesAShare();
};

void TestQuality::packedGridsKeepEveryCell()
{
    Grid grid;
    // Steps of 7 touch every row and, as 7 and 16 have no common factor, every column too. Cells 0
    // to 252 make 37 of them.
    for (int cell = 0; cell < 256; cell += 7)
        grid.setInk(cell % 16, cell / 16);
    const PackedGrid packed = packGrid(grid);
    QCOMPARE(unpackGrid(packed), grid);
    // The distance to an empty grid is the number of ink cells.
    QCOMPARE(hammingDistance(packed, PackedGrid{}), 37);
    Grid other = grid;
    other.setInk(15, 15);
    other.setInk(0, 0); // already ink: cell 0 is a multiple of 7
    // Cell 255 is no multiple of 7, so it is the one new cell and the one difference.
    QCOMPARE(hammingDistance(packed, packGrid(other)), 1);
}

void TestQuality::recordFlagsComeFromTheGridAndCrop_data()
{
    QTest::addColumn<Grid>("grid");
    QTest::addColumn<int>("cropWidth");
    QTest::addColumn<int>("cropHeight");
    QTest::addColumn<bool>("inkOnEveryEdge");
    QTest::addColumn<QString>("flags");
    Grid full;
    // Sixteen bits to a row, one for each cell, so all 256 are ink.
    full.rows.fill(0xffff);
    QTest::newRow("a drawing") << bandGrid(3) << 40 << 60 << false << QString();
    // A page without ink has a crop of negative size, and must be called blank without being
    // called tiny as well.
    QTest::newRow("blank page") << Grid() << -90 << -90 << false << QStringLiteral("blank");
    QTest::newRow("black page") << full << 89 << 89 << true << QStringLiteral("full edges");
    QTest::newRow("grey paper with a digit") << bandGrid(3) << 89 << 89 << true << QStringLiteral("edges");
    QTest::newRow("a speck") << bandGrid(1) << 5 << 3 << false << QStringLiteral("tiny");
    // Tiny needs both sides below the grid's 16: 3 x 16 is still a drawing, 15 x 15 is not.
    QTest::newRow("narrow but tall") << bandGrid(1) << 3 << 16 << false << QString();
    QTest::newRow("one pixel short of the grid")
        << bandGrid(1) << 15 << 15 << false << QStringLiteral("tiny");
}

void TestQuality::recordFlagsComeFromTheGridAndCrop()
{
    QFETCH(Grid, grid);
    QFETCH(int, cropWidth);
    QFETCH(int, cropHeight);
    QFETCH(bool, inkOnEveryEdge);
    QFETCH(QString, flags);
    DigitSample sample = sampleOf(grid);
    sample.crop = {cropWidth, cropHeight};
    sample.inkOnEveryEdge = inkOnEveryEdge;
    // The four numbers all differ, so a label, item or line stored in another's place shows up
    // below.
    const QualityRecord record = qualityRecord(sample, 7, 4, 5, 9);
    QCOMPARE(qualityflag::words(record.flags), flags);
    QCOMPARE(int(record.label), 7);
    QCOMPARE(record.item, 4u);
    QCOMPARE(record.line, 5u);
    QCOMPARE(unpackGrid(record.cells), grid);
}

void TestQuality::pictureHashTellsPicturesApart_data()
{
    QTest::addColumn<QImage>("first");
    QTest::addColumn<QImage>("second");
    QTest::addColumn<bool>("alike");
    // Rows of 13 pixels leave a remainder after any block of 4 or 8, and the next picture differs
    // only in the very last pixel, by a single grey level.
    QImage digit = whitePicture(13, 9);
    fillRect(digit, 3, 2, 8, 7, qRgb(0, 0, 0));
    // The copy shares its pixels until setPixel detaches it, so digit itself stays unchanged.
    QImage onePixel = digit;
    onePixel.setPixel(12, 8, qRgb(254, 254, 254));
    QImage greyer = digit;
    greyer.setPixel(3, 2, qRgb(1, 1, 1));
    QTest::newRow("the same pixels") << digit << digit.copy() << true;
    QTest::newRow("a pixel of the last row's tail") << digit << onePixel << false;
    QTest::newRow("a darker pixel") << digit << greyer << false;
    // Both have 24 white pixels, so nothing but the shape can tell them apart.
    QTest::newRow("white of another shape") << whitePicture(4, 6) << whitePicture(6, 4) << false;
    QTest::newRow("white one row taller") << whitePicture(16, 4) << whitePicture(16, 5) << false;
}

void TestQuality::pictureHashTellsPicturesApart()
{
    QFETCH(QImage, first);
    QFETCH(QImage, second);
    QFETCH(bool, alike);
    QCOMPARE(pictureHash(planeFromImage(first)) == pictureHash(planeFromImage(second)), alike);
}

void TestQuality::reencodedCopyHashesAlike()
{
    // A row of 37 pixels takes 111 bytes in a 24-bit BMP and is padded to 112; the padding must
    // not reach the hash.
    QImage picture = whitePicture(37, 41);
    fillRect(picture, 5, 6, 30, 12, qRgb(10, 20, 30));
    fillRect(picture, 20, 12, 24, 35, qRgb(0, 0, 0));
    SampleSettings settings;
    settings.hashPicture = true;
    DigitSampler sampler(settings);
    const DigitSample bmp = sampler.sampleBytes(buildBmp(picture, BmpKind::Rgb24), QStringLiteral("7.bmp"));
    const DigitSample png = sampler.sampleBytes(pngBytes(picture), QStringLiteral("7.png"));
    // Checked first, since two hashes that were both left at 0 would also be equal.
    QVERIFY(bmp.pictureHash != 0);
    QCOMPARE(png.pictureHash, bmp.pictureHash);
    // Paints the single pixel in column 0 of the last row, enough to need another hash.
    fillRect(picture, 0, 40, 0, 40, qRgb(200, 200, 200));
    QVERIFY(sampler.sampleBytes(pngBytes(picture), QStringLiteral("7.png")).pictureHash != bmp.pictureHash);
    // Without the setting the run pays nothing for it.
    QCOMPARE(DigitSampler().sampleBytes(pngBytes(picture), QStringLiteral("7.png")).pictureHash,
             std::uint64_t(0));
}

void TestQuality::duplicatesPointAtTheEarliest()
{
    // 40 records. Each first gets a hash of its own, 1000 + index, so that only the pairs made
    // below can agree.
    std::vector<QualityRecord> records = writerRecords(4);
    // Writer 2's 5 is writer 0's 5 again, and so is writer 3's; writer 1's 8 has the hash of
    // writer 0's 8 but another grid (a collision), and two blank pages share a picture.
    for (qint64 index = 0; index < qint64(records.size()); ++index)
        records[std::size_t(index)].pictureHash = std::uint64_t(1000 + index);
    // Hash and cells are both copied, for a duplicate has to agree in both; record 18 gets the
    // hash alone.
    records[25].pictureHash = records[5].pictureHash;
    records[25].cells = records[5].cells;
    records[35].pictureHash = records[5].pictureHash;
    records[35].cells = records[5].cells;
    records[18].pictureHash = records[8].pictureHash;
    // These replace writer 3's 1 and 2 and keep their group; only the hash 77 and the empty grid
    // are shared.
    records[31] = qualityRecord(sampleOf(Grid(), 77), 1, 31, 32, records[31].group);
    records[32] = qualityRecord(sampleOf(Grid(), 77), 2, 32, 33, records[32].group);
    const DataSetAudit audit = audited(records);
    QCOMPARE(audit.duplicateOf(25), 5u);
    // 35 also equals 25, yet both must name 5, the first of the three.
    QCOMPARE(audit.duplicateOf(35), 5u);
    QCOMPARE(audit.duplicateOf(5), kNoRecord);
    QCOMPARE(audit.duplicateOf(18), kNoRecord);
    // Blank pages all look alike, so a shared picture does not make them duplicates.
    QCOMPARE(audit.duplicateOf(32), kNoRecord);
    QCOMPARE(qualityflag::words(audit.records()[25].flags), QStringLiteral("duplicate"));
    QCOMPARE(qualityflag::words(audit.records()[32].flags), QStringLiteral("blank"));
    // Records 25 and 35; the earliest one, 5, is not counted.
    QCOMPARE(audit.flagCounts()[4], qint64(2));
}

void TestQuality::mislabelledSampleIsSuspect()
{
    // Writer 6's 2 is a drawing of a 7.
    const DataSetAudit audit = audited(writerRecords(12, {{62, 7}}));
    const QualityRecord &record = audit.records()[62];
    QCOMPARE(qualityflag::words(record.flags), QStringLiteral("suspect"));
    QCOMPARE(int(record.suggested), 7);
    // The whole vote went to the suggested 7.
    QCOMPARE(agreementText(record), QStringLiteral("1"));
    // Only record 62 counts: the twelve true 7s must not become suspects through the false one
    // near them.
    QCOMPARE(audit.flagCounts()[5], qint64(1));
}

void TestQuality::swappedDigitsOfOneWriterArePaired()
{
    // Writer 4 saved their 3 as 8 and their 8 as 3; writer 9's 1 is a 6 and their 6 an 8: no pair.
    const DataSetAudit audit = audited(writerRecords(12, {{43, 8}, {48, 3}, {91, 6}, {96, 8}}));
    const std::vector<QualityRecord> &records = audit.records();
    // A pair needs each record to suggest the other's label within one group: 43 suggests 8 and 48
    // suggests 3.
    QCOMPARE(qualityflag::words(records[43].flags), QStringLiteral("suspect swapped"));
    QCOMPARE(qualityflag::words(records[48].flags), QStringLiteral("suspect swapped"));
    QCOMPARE(int(records[43].suggested), 8);
    QCOMPARE(int(records[48].suggested), 3);
    // 91 suggests 6, the label of 96, but 96 suggests 8 and not 1, so the link runs one way only.
    QCOMPARE(qualityflag::words(records[91].flags), QStringLiteral("suspect"));
    QCOMPARE(qualityflag::words(records[96].flags), QStringLiteral("suspect"));
    // Both halves of the swap are counted.
    QCOMPARE(audit.flagCounts()[6], qint64(2));
}

void TestQuality::cleanSetHasNoSuspects()
{
    const DataSetAudit audit = audited(writerRecords(15));
    for (const QualityRecord &record : audit.records())
        QVERIFY2(record.flags == 0,
                 qPrintable(
                     QStringLiteral("line %1: %2").arg(record.line).arg(qualityflag::words(record.flags))));
}

void TestQuality::healthIsTheOtherGroupsNearestGrid()
{
    // Writer 6's 2 is a 7: its nearest grid elsewhere is a 7, and the 7s' nearest is another 7.
    const DataSetAudit audit = audited(writerRecords(12, {{62, 7}}));
    const SetHealth &health = audit.health();
    QVERIFY(health.available);
    QCOMPARE(health.groups, qint64(12));
    QCOMPARE(health.samples, qint64(120));
    QCOMPARE(health.correct, qint64(119));
    // The first index is the label, the second the digit of the nearest grid.
    QCOMPARE(health.confusion[2][7], qint64(1));
    QCOMPARE(health.confusion[2][2], qint64(11));
    QCOMPARE(health.confusion[7][7], qint64(12));
    QVERIFY(!health.bounded);
    // An unbounded search compares with the whole set, so this equals samples.
    QCOMPARE(health.compared, qint64(120));
    QCOMPARE(healthLine(health),
             QStringLiteral("health: 1-NN accuracy across groups 99.2 % (119 of 120 samples, 12 groups); "
                            "most confused: 2 as 7 (1)"));
}

void TestQuality::singleGroupHasNoHealth()
{
    // Record 2 is mislabelled here too, but with no other group to compare with it must stay
    // without a flag.
    const DataSetAudit audit = audited(writerRecords(1, {{2, 7}}));
    QVERIFY(!audit.health().available);
    QCOMPARE(audit.health().groups, qint64(1));
    // The space after "group" matters: it rules out "1 groups".
    QVERIFY(
        healthLine(audit.health()).startsWith(QStringLiteral("health: unavailable, the set has 1 group ")));
    for (const QualityRecord &record : audit.records())
        QCOMPARE(record.flags, std::uint8_t(0));
}

void TestQuality::threadsChangeNothing()
{
    // Many ties: every writer draws each digit alike but for one cell, and two are mislabelled.
    const std::vector<QualityRecord> records = writerRecords(300, {{1234, 5}, {2345, 0}});
    const DataSetAudit one = audited(records, 1);
    const DataSetAudit eight = audited(records, 8);
    // Byte for byte, so every field of a record is covered, not just its flags.
    QCOMPARE(std::memcmp(one.records().data(), eight.records().data(),
                         records.size() * sizeof(QualityRecord)),
             0);
    QCOMPARE(one.health().confusion, eight.health().confusion);
}

void TestQuality::boundedSearchComparesAShare()
{
    std::vector<QualityRecord> records = writerRecords(30);
    const NeighbourSearch search = searchNeighbours(records, 2, 100);
    QVERIFY(search.bounded);
    QCOMPARE(search.compared, qint64(100));
    // The limit thins out what a sample is compared with, not the samples themselves: all 300
    // still look for a neighbour.
    QCOMPARE(search.samples, qint64(300));
    // Every third sample, so every digit is still compared: each finds its own.
    qint64 correct = 0;
    // The diagonal holds the samples whose neighbour has their own label. Items 0, 3, 6 and so on
    // reach all ten last figures within 30 samples.
    for (int digit = 0; digit < 10; ++digit)
        correct += search.confusion[std::size_t(digit)][std::size_t(digit)];
    QCOMPARE(correct, qint64(300));
}

QTEST_GUILESS_MAIN(TestQuality)
#include "tst_quality.moc"
