// The tables a run writes beside its data file: CSV fields of the manifest and the NumPy format's
// header.

#include "output/manifest.h"
#include "output/npyfile.h"

#include <QtTest>

class TestDataSetTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvFields_data();
    void csvFields();
    void npyHeaders_data();
    void npyHeaders();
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

QTEST_GUILESS_MAIN(TestDataSetTables)
#include "tst_datasettables.moc"
