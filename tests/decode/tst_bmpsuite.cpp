// The BMP conformance suite, found through the environment variable DIGITPREP_BMPSUITE: good
// files decode to their reference rendering, questionable ones decode to it or are refused
// clearly, bad ones are refused clearly or decode to anything, and our own row decoding agrees
// with Qt's reader wherever Qt reads a file right.

#include "base/error.h"
#include "decode/bitmapdecoder.h"
#include "decode/bmp/header.h"
#include "decode/decodeerror.h"
#include "qtbmpreader.h"
#include "planecompare.h"
#include "sample/bounds.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

using digitprep::GrayPlane;

namespace {

// Each file's reference renderings from the suite's table, e.g. "g/pal8rle.bmp" -> pal8.png.
// A row can offer several ("... or ...") when more than one reading is acceptable.
QMap<QString, QStringList> readReferences(const QString &htmlPath)
{
    QFile file(htmlPath);
    // An unopened page gives the same empty map as a page without usable rows, and initTestCase
    // turns either into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(file.readAll());
    // Rows and cells in the page may span several lines, so the dot has to match newlines too. The
    // lazy groups stop at the first closing tag; a greedy one would swallow the whole table as a
    // single row.
    const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"), dotAll);
    const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"), dotAll);
    const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    const QRegularExpression picture(QStringLiteral("<img src=\"([^\"]+)\""));

    QMap<QString, QStringList> references;
    for (auto rows = row.globalMatch(html); rows.hasNext();) {
        const QString text = rows.next().captured(1);
        QStringList cells;
        for (auto found = cell.globalMatch(text); found.hasNext();)
            cells.append(found.next().captured(1));
        // Only td cells are counted, so a row with fewer than three of them describes no file and
        // is passed over.
        if (cells.size() < 3)
            continue;
        // The name may sit inside markup such as a link. Once stripped it has to equal the
        // "folder/name" string that addFiles builds, because mismatch looks it up by that key.
        const QString name = QString(cells[0]).remove(tag).trimmed();
        QStringList pictures;
        for (auto found = picture.globalMatch(cells[2]); found.hasNext();)
            pictures.append(found.next().captured(1));
        // A row without an img keeps an empty list, which mismatch reports just like a file absent
        // from the table. A repeated name replaces the earlier entry.
        references.insert(name, pictures);
    }
    return references;
}

// The message if decoding throws, an empty string if it succeeds.
template<typename Decode>
QString decodeError(Decode decode)
{
    // Only digitprep::Error becomes text here. Any other exception leaves this function and is not
    // mistaken for a refusal.
    try {
        decode();
    } catch (const digitprep::Error &error) {
        return error.message();
    }
    return {};
}

// Also checks the ink bounds found while decoding against FindBounds over the decoded plane.
QString ownDecodeError(const QString &path, GrayPlane &plane)
{
    digitprep::InkBoundsCollector collector;
    const QString error =
        decodeError([&] { digitprep::BitmapFileDecoder().decode(path, plane, &collector); });
    // Bounds are compared only after a successful decode. The text returned for a difference lacks
    // the "cannot read" prefix, so isClearRefusal rejects it and questionable and bad files fail
    // on it as well.
    if (error.isEmpty() && !(collector.bounds() == digitprep::FindBounds(plane)))
        return QStringLiteral("the bounds found while decoding differ from FindBounds");
    return error;
}

QString qtDecodeError(const QString &path, GrayPlane &plane)
{
    return decodeError([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw digitprep::readError(path, file.errorString());
        testsupport::decodeWithQtReader(file, path, plane);
    });
}

// How far a file's averages may be from its reference. rgb32-111110 stores the 11-bit values 357
// and 1690, which scale to 44.47 and 210.53, yet its reference shows 45 and 210: the reference
// was rounded from a finer original, and no reading of the stored bits gives both.
int referenceTolerance(const QString &file)
{
    // Rounded to whole levels the stored values give 44 and 211, each one away from the
    // reference's 45 and 210, so a tolerance of 1 is just enough. Every other file must match with
    // tolerance 0.
    return file == QLatin1String("q/rgb32-111110.bmp") ? 1 : 0;
}

// A clear refusal names the file and gives a reason.
bool isClearRefusal(const QString &message, const QString &path)
{
    // The path is converted to native separators because the prefix must match character for
    // character. The reason after it must be at least four characters long.
    const QString prefix = QStringLiteral("cannot read %1: ").arg(QDir::toNativeSeparators(path));
    return message.startsWith(prefix) && message.size() > prefix.size() + 3;
}

// Why Qt's reader reads a file differently from the suite's reference, or an empty string.
QString knownQtFault(const QString &path)
{
    if (path.endsWith(QLatin1String("/pal8os2sp.bmp")))
        return QStringLiteral("Qt reads a full colour table from an OS/2 1.x file with a short one");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file shorter than kBmpHeadBytes gives a shorter array, so the parser is handed the number
    // of bytes actually read, along with the full file size.
    const QByteArray head = file.read(digitprep::kBmpHeadBytes);
    try {
        const digitprep::BmpLayout layout =
            digitprep::parseBmpHeader(reinterpret_cast<const std::uint8_t *>(head.constData()), head.size(),
                                      file.size());
        // A zero mask means the channel is absent and is ignored. A mask of 0xF800 has 5 bits:
        // shifting its maximum 31 up by 3 gives 248 instead of 255, so such a file cannot be
        // compared with Qt's result.
        if (layout.encoding == digitprep::BmpEncoding::Direct)
            for (std::uint32_t mask : layout.masks)
                if (mask != 0 && qPopulationCount(mask) != 8)
                    return QStringLiteral("Qt scales channels narrower or wider than 8 bits "
                                          "by shifting, so their maximum is not 255");
    } catch (const digitprep::DecodeError &) {
    }
    // A header that does not parse also ends here, as no known fault, so the comparison goes
    // ahead.
    return {};
}

} // namespace

// Qt Test runs initTestCase first, then each test once per row of its _data function, then
// cleanupTestCase. The three folder tests file their results through record, while the comparison
// with Qt records nothing, so each file counts once in the summary.
class tst_BmpSuite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void goodFilesMatchTheirReference_data() { addFiles({QStringLiteral("g")}); }
    void goodFilesMatchTheirReference();
    void questionableFilesMatchOrAreRefused_data() { addFiles({QStringLiteral("q")}); }
    void questionableFilesMatchOrAreRefused();
    void badFilesAreRefusedOrDecoded_data() { addFiles({QStringLiteral("b")}); }
    void badFilesAreRefusedOrDecoded();
    void ownDecodingAgreesWithQt_data();
    void ownDecodingAgreesWithQt();

private:
    void addFiles(const QStringList &folders);
    // The first reference the plane differs from when it matches none, else an empty string.
    QString mismatch(const QString &file, const GrayPlane &plane) const;
    void record(const QString &file, const QString &outcome, const QString &detail = {});
    void verifyMatchesReference(const QString &file, const GrayPlane &plane);
    void verifyClearRefusal(const QString &file, const QString &error);

    QString suite_;
    QMap<QString, QStringList> references_;
    // folder -> outcome -> files, for the summary printed at the end
    QMap<QString, QMap<QString, QStringList>> outcomes_;
    QStringList table_;
};

void tst_BmpSuite::initTestCase()
{
    suite_ = qEnvironmentVariable("DIGITPREP_BMPSUITE");
    // Skipping here keeps all the test functions from running, but cleanupTestCase is still called
    // and needs its own check.
    if (suite_.isEmpty())
        QSKIP("DIGITPREP_BMPSUITE is not set");
    references_ = readReferences(suite_ + QLatin1String("/html/bmpsuite.html"));
    QVERIFY2(!references_.isEmpty(), "no reference table in html/bmpsuite.html");
}

void tst_BmpSuite::cleanupTestCase()
{
    if (suite_.isEmpty())
        return;
    for (const QString &line : std::as_const(table_))
        qInfo().noquote() << line;
    // QMap iterates in key order, so folders come out as b, g, q. A line reads like "g/: 20
    // decoded correctly, 1 decoded wrong".
    for (auto folder = outcomes_.cbegin(); folder != outcomes_.cend(); ++folder) {
        QStringList counts;
        for (auto outcome = folder->cbegin(); outcome != folder->cend(); ++outcome)
            counts.append(QStringLiteral("%1 %2").arg(outcome->size()).arg(outcome.key()));
        qInfo().noquote() << folder.key() + QLatin1String("/: ") + counts.join(QLatin1String(", "));
    }
}

void tst_BmpSuite::addFiles(const QStringList &folders)
{
    QTest::addColumn<QString>("file");
    for (const QString &folder : folders) {
        const QStringList names =
            QDir(suite_ + QLatin1Char('/') + folder).entryList({QStringLiteral("*.bmp")}, QDir::Files);
        // A mistyped suite path shows up here as a failure instead of a test without rows.
        QVERIFY2(!names.isEmpty(), qPrintable(QLatin1String("no bitmaps in ") + folder));
        for (const QString &name : names) {
            const QString file = folder + QLatin1Char('/') + name;
            QTest::newRow(qPrintable(file)) << file;
        }
    }
}

QString tst_BmpSuite::mismatch(const QString &file, const GrayPlane &plane) const
{
    const QStringList pictures = references_.value(file);
    if (pictures.isEmpty())
        return QStringLiteral("no reference rendering in the table");
    QString first;
    for (const QString &picture : pictures) {
        const QImage reference(suite_ + QLatin1String("/html/") + picture);
        // A picture that cannot be loaded ends the search at once, even if further alternatives
        // follow.
        if (reference.isNull())
            return QLatin1String("cannot load the reference ") + picture;
        const QString difference = referenceDifference(plane, reference, referenceTolerance(file));
        if (difference.isEmpty())
            return {};
        // Only the first difference is kept for the report; a later picture can still match and
        // clear it.
        if (first.isEmpty())
            first = picture + QLatin1String(": ") + difference;
    }
    return first;
}

void tst_BmpSuite::record(const QString &file, const QString &outcome, const QString &detail)
{
    outcomes_[file.section(QLatin1Char('/'), 0, 0)][outcome].append(file);
    // Negative widths pad on the right to line up the columns. The detail is filled in last, so a
    // percent sign in an error message is not taken for a placeholder.
    table_.append(QStringLiteral("%1 %2 %3").arg(file, -24).arg(outcome, -18).arg(detail));
}

void tst_BmpSuite::verifyMatchesReference(const QString &file, const GrayPlane &plane)
{
    const QString difference = mismatch(file, plane);
    // The outcome is recorded before QVERIFY2, which returns on failure and would otherwise leave
    // the file out of the summary.
    record(file, difference.isEmpty() ? QStringLiteral("decoded correctly") : QStringLiteral("decoded wrong"),
           difference);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_BmpSuite::verifyClearRefusal(const QString &file, const QString &error)
{
    const bool clear = isClearRefusal(error, suite_ + QLatin1Char('/') + file);
    record(file, clear ? QStringLiteral("refused clearly") : QStringLiteral("refused unclearly"), error);
    QVERIFY2(clear, qPrintable(error));
}

void tst_BmpSuite::goodFilesMatchTheirReference()
{
    QFETCH(QString, file);
    GrayPlane plane;
    const QString error = ownDecodeError(suite_ + QLatin1Char('/') + file, plane);
    // Even a clearly worded refusal is a failure for a good file.
    if (!error.isEmpty()) {
        record(file, QStringLiteral("refused (wrong)"), error);
        QFAIL(qPrintable(error));
    }
    verifyMatchesReference(file, plane);
}

void tst_BmpSuite::questionableFilesMatchOrAreRefused()
{
    QFETCH(QString, file);
    GrayPlane plane;
    const QString error = ownDecodeError(suite_ + QLatin1Char('/') + file, plane);
    if (error.isEmpty())
        verifyMatchesReference(file, plane);
    else
        verifyClearRefusal(file, error);
}

void tst_BmpSuite::badFilesAreRefusedOrDecoded()
{
    QFETCH(QString, file);
    GrayPlane plane;
    const QString error = ownDecodeError(suite_ + QLatin1Char('/') + file, plane);
    // A decoded bad file is not held against any reference; only its size is noted. The bounds
    // check inside ownDecodeError still applies to it.
    if (error.isEmpty())
        record(file, QStringLiteral("decoded"),
               QStringLiteral("%1 x %2").arg(plane.width()).arg(plane.height()));
    else
        verifyClearRefusal(file, error);
}

void tst_BmpSuite::ownDecodingAgreesWithQt_data()
{
    addFiles({QStringLiteral("g"), QStringLiteral("q"), QStringLiteral("b")});
}

void tst_BmpSuite::ownDecodingAgreesWithQt()
{
    QFETCH(QString, file);
    const QString path = suite_ + QLatin1Char('/') + file;
    GrayPlane own;
    GrayPlane qt;
    // Our decoder runs first, and Qt's is not tried once ours has refused.
    if (!ownDecodeError(path, own).isEmpty() || !qtDecodeError(path, qt).isEmpty())
        QSKIP("not read by both");
    const QString fault = knownQtFault(path);
    if (!fault.isEmpty())
        QSKIP(qPrintable(fault));
    const QString difference = planeDifference(own, qt);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The test needs no window system, so it runs on a QCoreApplication. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_BmpSuite)
#include "tst_bmpsuite.moc"
