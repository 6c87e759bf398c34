#include "output/datasetsheet.h"
#include "base/error.h"
#include "output/writtenfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using digitprep::DataSetSheet;
using digitprep::Grid;
using digitprep::WrittenFiles;

class TestDataSetSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cellsShowTheirGridsAtTwiceTheSize();
    void savedWholeAsPng();
    void moreFoldersThanTheLimitAreRefused();
};

// One ink cell of a grid is a 2 x 2 black square in its digit's cell of its folder's row; the
// frame and the cells of digits not processed stay grey.
void TestDataSetSheet::cellsShowTheirGridsAtTwiceTheSize()
{
    DataSetSheet sheet;
    sheet.beginFolder();
    sheet.beginFolder();
    Grid grid;
    grid.setInk(3, 5);
    grid.setInk(15, 15);
    sheet.addDigit(6, grid);
    const QImage image = sheet.image();
    QCOMPARE(image.size(), QSize(331, 67));
    const int left = 6 * 33 + 1;
    const int top = 33 + 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inCell = x >= left && x < left + 32 && y >= top && y < top + 32;
            int expected = DataSetSheet::kFrameGrey;
            if (inCell)
                expected = grid.isInk((x - left) / 2, (y - top) / 2) ? 0 : 255;
            QVERIFY2(qGray(image.pixel(x, y)) == expected,
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
}

void TestDataSetSheet::savedWholeAsPng()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.png"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("older") == 5);
    old.close();
    DataSetSheet sheet;
    sheet.beginFolder();
    sheet.addDigit(0, Grid{});
    WrittenFiles written;
    sheet.save(path, written);
    const QImage saved(path, "PNG");
    QCOMPARE(saved.convertToFormat(QImage::Format_Grayscale8), sheet.image());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("sheet.png")});
}

void TestDataSetSheet::moreFoldersThanTheLimitAreRefused()
{
    QCOMPARE(DataSetSheet::maximumFolders(), 98004);
    DataSetSheet sheet;
    for (int folder = 0; folder <= DataSetSheet::maximumFolders(); ++folder)
        sheet.beginFolder();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.png"));
    try {
        WrittenFiles written;
        sheet.save(path, written);
        QFAIL("saved");
    } catch (const digitprep::Error &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("cannot write %1: a sheet of 98005 folders exceeds the 1 GiB limit "
                                "(at most 98004 folders)")
                     .arg(path));
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestDataSetSheet)
#include "tst_datasetsheet.moc"
