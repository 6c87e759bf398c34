// The tables a run writes beside its data file: CSV fields of the manifest, the NumPy format's
// header, and both tables written as their rows come and put in place whole.

#include "output/manifest.h"
#include "output/npyfile.h"
#include "output/writtenfiles.h"

#include <QtTest>

#include <limits>
#include <memory>

namespace {

using digitprep::WrittenFiles;

// A table of either kind over its path (the manifest) or prefix (the NumPy files), fed a row at
// a time as a run feeds it.
class Table
{
public:
    virtual ~Table() = default;
    virtual void addRow(int index) = 0;
    virtual void save() = 0;
};

class ManifestTable : public Table
{
public:
    ManifestTable(const QString &path, WrittenFiles &written) : manifest_(path, written) {}
    void addRow(int index) override
    {
        digitprep::ManifestRow row;
        row.line = index + 1;
        row.folder = QStringLiteral("some/folder");
        row.digit = index % 10;
        row.file = QStringLiteral("some/folder/%1.bmp").arg(index % 10);
        manifest_.add(row);
    }
    void save() override { manifest_.save(); }

private:
    digitprep::RunManifest manifest_;
};

class NpyTable : public Table
{
public:
    NpyTable(const QString &prefix, WrittenFiles &written) : samples_(prefix, written) {}
    void addRow(int index) override
    {
        digitprep::Grid grid;
        grid.setInk(index % 16, index / 16 % 16);
        samples_.add(grid, index % 10);
    }
    void save() override { samples_.save(); }

private:
    digitprep::NpySamples samples_;
};

std::unique_ptr<Table> makeTable(bool manifest, const QString &folder, WrittenFiles &written)
{
    if (manifest)
        return std::make_unique<ManifestTable>(folder + QStringLiteral("/m.csv"), written);
    return std::make_unique<NpyTable>(folder + QStringLiteral("/d"), written);
}

QStringList tableFiles(bool manifest)
{
    return manifest ? QStringList{QStringLiteral("m.csv")}
                    : QStringList{QStringLiteral("d-x.npy"), QStringLiteral("d-y.npy")};
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The table's files as an earlier run left them, each holding "earlier".
bool writeEarlierFiles(const QString &folder, bool manifest)
{
    for (const QString &name : tableFiles(manifest)) {
        QFile earlier(folder + QLatin1Char('/') + name);
        if (!earlier.open(QIODevice::WriteOnly) || earlier.write("earlier") != 7)
            return false;
    }
    return true;
}

qint64 bytesIn(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += file.size();
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDataSetTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvFields_data();
    void csvFields();
    void npyHeaders_data();
    void npyHeaders();
    void npyHeaderRoomHoldsAnyCount_data();
    void npyHeaderRoomHoldsAnyCount();
    void tablesGoToDiskAsRowsCome_data();
    void tablesGoToDiskAsRowsCome();
    void unsavedTablesLeaveTheEarlierFiles_data();
    void unsavedTablesLeaveTheEarlierFiles();
};

void TestDataSetTables::csvFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("plain") << QStringLiteral("dir/3.bmp") << QByteArray("dir/3.bmp");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return alone") << QStringLiteral("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("spaces kept as they are") << QStringLiteral(" a b ") << QByteArray(" a b ");
    QTest::newRow("not ASCII, in UTF-8") << QStringLiteral("Zürich") << QByteArray("Z\xc3\xbcrich");
}

void TestDataSetTables::csvFields()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, written);
    QCOMPARE(digitprep::csvField(field), written);
}

void TestDataSetTables::npyHeaders_data()
{
    QTest::addColumn<QList<qint64>>("shape");
    QTest::addColumn<QByteArray>("dictionary");

    QTest::newRow("no samples") << QList<qint64>{0, 16, 16} << QByteArray("'shape': (0, 16, 16), }");
    QTest::newRow("one label") << QList<qint64>{1} << QByteArray("'shape': (1,), }");
    QTest::newRow("a long shape") << QList<qint64>{123456789012, 16, 16}
                                  << QByteArray("'shape': (123456789012, 16, 16), }");
}

// The header says unsigned bytes in C order, its length is stored little-endian after the
// version, and the data starts at a multiple of 64 bytes, after a line end.
void TestDataSetTables::npyHeaders()
{
    QFETCH(QList<qint64>, shape);
    QFETCH(QByteArray, dictionary);

    const QByteArray bytes = digitprep::npyHeader(shape);
    QVERIFY(bytes.startsWith(QByteArray("\x93NUMPY\x01\x00", 8)));
    const int length = quint8(bytes[8]) | quint8(bytes[9]) << 8;
    QCOMPARE((10 + length) % 64, 0);
    const QByteArray header = bytes.mid(10, length);
    QVERIFY2(header.startsWith("{'descr': '|u1', 'fortran_order': False, " + dictionary), header.constData());
    QVERIFY(header.endsWith('\n'));
    QCOMPARE(header.mid(header.indexOf('}') + 1).trimmed(), QByteArray());
    QCOMPARE(bytes.size(), 10 + length);
}

void TestDataSetTables::npyHeaderRoomHoldsAnyCount_data()
{
    QTest::addColumn<QList<qint64>>("none");
    QTest::addColumn<QList<qint64>>("most");

    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    QTest::newRow("grids") << QList<qint64>{0, 16, 16} << QList<qint64>{kMost, 16, 16};
    QTest::newRow("labels") << QList<qint64>{0} << QList<qint64>{kMost};
}

// The arrays start with a header that counts no samples and get their count at the end, written
// over it: the header must keep its length whatever the count.
void TestDataSetTables::npyHeaderRoomHoldsAnyCount()
{
    QFETCH(QList<qint64>, none);
    QFETCH(QList<qint64>, most);
    QCOMPARE(digitprep::npyHeader(most).size(), digitprep::npyHeader(none).size());
}

void TestDataSetTables::tablesGoToDiskAsRowsCome_data()
{
    QTest::addColumn<bool>("manifest");
    QTest::newRow("manifest") << true;
    QTest::newRow("NumPy files") << false;
}

// A table of many rows is not held in memory: its rows are on disk, in a temporary file beside
// it, well before it is saved, and the earlier file stays as it was until then. The save puts
// the whole table in its place and leaves nothing else.
void TestDataSetTables::tablesGoToDiskAsRowsCome()
{
    QFETCH(bool, manifest);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeEarlierFiles(folder.path(), manifest));
    constexpr int kRows = 10000;
    constexpr qint64 kOnDiskBefore = 200 * 1000;
    WrittenFiles written;
    const std::unique_ptr<Table> table = makeTable(manifest, folder.path(), written);
    for (int index = 0; index < kRows; ++index)
        table->addRow(index);
    QVERIFY2(bytesIn(folder.path()) > kOnDiskBefore, qPrintable(QString::number(bytesIn(folder.path()))));
    for (const QString &name : tableFiles(manifest))
        QCOMPARE(readAll(folder.filePath(name)), QByteArray("earlier"));

    table->save();
    QCOMPARE(filesIn(folder.path()), tableFiles(manifest));
    if (manifest) {
        const QByteArray text = readAll(folder.filePath(QStringLiteral("m.csv")));
        QVERIFY(text.startsWith("line,folder,digit,file,status,"));
        QCOMPARE(text.count("\r\n"), kRows + 1);
        QVERIFY2(text.endsWith("\r\n10000,some/folder,9,some/folder/9.bmp,ok,,,,,,,,,\r\n"),
                 text.right(60).constData());
        return;
    }
    const QByteArray cells = readAll(folder.filePath(QStringLiteral("d-x.npy")));
    const QByteArray header = digitprep::npyHeader({kRows, 16, 16});
    QVERIFY(cells.startsWith(header));
    QCOMPARE(cells.size(), header.size() + qsizetype(kRows) * 256);
    // The last grid has ink at (15, 0) alone: row 0, column 15.
    QCOMPARE(cells.right(256).indexOf('\x01'), 15);
    QCOMPARE(cells.right(256).count('\x01'), 1);
    const QByteArray labels = readAll(folder.filePath(QStringLiteral("d-y.npy")));
    QCOMPARE(labels, digitprep::npyHeader({kRows}) + labels.right(kRows));
    QCOMPARE(labels.right(3), QByteArray("\x07\x08\x09"));
}

void TestDataSetTables::unsavedTablesLeaveTheEarlierFiles_data()
{
    tablesGoToDiskAsRowsCome_data();
}

// A table that goes unsaved (a run stopped or failed before its records are saved) leaves the
// earlier files as they were and no temporary file.
void TestDataSetTables::unsavedTablesLeaveTheEarlierFiles()
{
    QFETCH(bool, manifest);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeEarlierFiles(folder.path(), manifest));
    {
        WrittenFiles written;
        const std::unique_ptr<Table> table = makeTable(manifest, folder.path(), written);
        for (int index = 0; index < 3000; ++index)
            table->addRow(index);
        QVERIFY(filesIn(folder.path()).size() > tableFiles(manifest).size());
    }
    QCOMPARE(filesIn(folder.path()), tableFiles(manifest));
    for (const QString &name : tableFiles(manifest))
        QCOMPARE(readAll(folder.filePath(name)), QByteArray("earlier"));
}

QTEST_GUILESS_MAIN(TestDataSetTables)
#include "tst_datasettables.moc"
