// The committed sample digits are what draw-digits draws, byte for byte.

#include "batchprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace clitest;

namespace {

// Where two bitmaps part: the first differing pixel, or the first differing byte when the
// pictures agree and only the files do not.
QString bitmapDifference(const QString &drawnPath, const QString &committedPath)
{
    const QByteArray drawn = readAll(drawnPath);
    const QByteArray committed = readAll(committedPath);
    const QImage a(drawnPath), b(committedPath);
    // Sizes come first because pixel() may only be asked for coordinates inside both images; a
    // bitmap that fails to load counts as 0 x 0 here.
    if (a.size() != b.size())
        return QStringLiteral("drawn %1 x %2, committed %3 x %4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    // Row by row from the top, so the topmost difference is named, and the leftmost within its
    // row.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y);
    // Stops at the end of the shorter file: if 10 drawn bytes begin a committed file of 12, byte
    // 10 is named.
    qsizetype i = 0;
    while (i < qMin(drawn.size(), committed.size()) && drawn[i] == committed[i])
        ++i;
    return QStringLiteral("byte %1 differs (drawn %2 bytes, committed %3)")
        .arg(i)
        .arg(drawn.size())
        .arg(committed.size());
}

} // namespace

class TestDrawDigits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redrawsTheCommittedDigits();
};

void TestDrawDigits::redrawsTheCommittedDigits()
{
    QTemporaryDir output;
    QVERIFY(output.isValid());
    QProcess process;
    process.start(QStringLiteral(DRAW_DIGITS), {output.path()});
    // Also false when the program could not be started.
    QVERIFY(process.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    for (int digit = 0; digit <= 9; ++digit) {
        const QString drawn = digitPath(output.path(), digit);
        const QString committed = sampleDigitPath(digit);
        // The first digit that differs ends the test, and the drawn files go with the temporary
        // directory.
        QVERIFY2(readAll(drawn) == readAll(committed),
                 qPrintable(QStringLiteral("%1.bmp: ").arg(digit) + bitmapDifference(drawn, committed)));
    }
}

QTEST_GUILESS_MAIN(TestDrawDigits)
#include "tst_drawdigits.moc"
