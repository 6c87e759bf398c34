// A bitmap as a run's worker meets it: looked up, its memory counted before it is decoded, then
// sampled. The count holds all its decode will hold, the file's bytes included when the file is
// read whole, and the sample is the one the file gives however it was read.

#include "bmpbuilder.h"
#include "run/bitmapinput.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace digitprep;

class TestBitmapInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memoryCountsWhatTheSampleHolds_data();
    void memoryCountsWhatTheSampleHolds();
};

void TestBitmapInput::memoryCountsWhatTheSampleHolds_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fileCounted");
    // 24-bit files of about 22 KB (read as it is looked up), 600 KB (read whole once it is
    // sampled) and 3 MB (decoded as it is read).
    QTest::newRow("read as it is looked up") << QSize(90, 80) << true;
    QTest::newRow("read whole as it is sampled") << QSize(450, 450) << true;
    QTest::newRow("decoded as it is read") << QSize(1000, 1000) << false;
}

void TestBitmapInput::memoryCountsWhatTheSampleHolds()
{
    QFETCH(QSize, size);
    QFETCH(bool, fileCounted);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(QRect(QPoint(10, 20), size / 2), Qt::black);
    const QByteArray bytes = testsupport::buildBmp(picture, testsupport::BmpKind::Rgb24);
    const QString path = folder.filePath(QStringLiteral("3.bmp"));
    QVERIFY(testsupport::writeFile(path, bytes));

    QByteArray buffer;
    BitmapInput input(buffer);
    QVERIFY(input.open(path));
    const std::int64_t plane = std::int64_t(size.width()) * size.height();
    const std::int64_t counted = input.memoryBytes();
    QVERIFY2(counted >= plane + (fileCounted ? bytes.size() : 0), qPrintable(QString::number(counted)));
    // Without the file's bytes where it is not read whole: the reader's block beside the plane.
    if (!fileCounted)
        QVERIFY2(counted < plane + bytes.size(), qPrintable(QString::number(counted)));

    DigitSampler sampler;
    const DigitSample sample = input.sample(sampler);
    DigitSampler again;
    const DigitSample direct = again.sampleFile(path);
    QCOMPARE(sample.bounds.sx, 10);
    QCOMPARE(sample.bounds.sy, 20);
    QCOMPARE(sample.grid, direct.grid);
    QCOMPARE(sample.bounds.ex, direct.bounds.ex);
    QCOMPARE(sample.bounds.ey, direct.bounds.ey);
}

QTEST_GUILESS_MAIN(TestBitmapInput)
#include "tst_bitmapinput.moc"
