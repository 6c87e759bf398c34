/*
 * Checks three rules that decide what happens to an input file: the place a group's name hashes
 * to, the group and held-out side a path gets, and whether a file name fits a suffix list. Each
 * test reads its rows from the function of the same name ending in _data, which Qt Test runs
 * first. The group test also calls heldOutPlace to set its share, so it relies on the rule that
 * the first test pins to fixed numbers.
 */
#include "run/inputsuffixes.h"
#include "run/samplegroups.h"

#include <QtTest>

using namespace digitprep;

// A sample's group and side, and the names a suffix list reads: the held-out places are those a
// user computes with another SHA-256 (Python's hashlib gave these), so the documented rule is the
// one the program follows.
class TestSampleGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldOutPlaceIsTheDocumentedHash_data();
    void heldOutPlaceIsTheDocumentedHash();
    void groupOf_data();
    void groupOf();
    void suffixesMatch_data();
    void suffixesMatch();
};

void TestSampleGroups::heldOutPlaceIsTheDocumentedHash_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("place");
    QTest::newRow("a folder's name") << QStringLiteral("images") << 5350;
    QTest::newRow("a path") << QStringLiteral("../images") << 48;
    QTest::newRow("the empty name") << QString() << 1652;
    // The ü takes two bytes in UTF-8 and one in Latin-1, so hashing the name in another encoding
    // would give another place.
    QTest::newRow("a name beyond ASCII, as UTF-8") << QStringLiteral("Zürich") << 9653;
    QTest::newRow("a name with a space") << QStringLiteral("writer 07") << 2610;
}

void TestSampleGroups::heldOutPlaceIsTheDocumentedHash()
{
    QFETCH(QString, group);
    QFETCH(int, place);
    QCOMPARE(heldOutPlace(group), place);
}

void TestSampleGroups::groupOf_data()
{
    QTest::addColumn<QString>("pattern"); // empty for the default
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inClassFolder");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("matched");

    // The folder ends in a slash here, yet the group must be w07 and not an empty last part.
    QTest::newRow("a folder's digit: the folder's last name")
        << QString() << QStringLiteral("scans/w07/3.bmp") << QStringLiteral("scans/w07/") << false
        << QStringLiteral("w07") << true;
    QTest::newRow("a class folder's file: its name")
        << QString() << QStringLiteral("tree/3/w07-b.png") << QStringLiteral("tree/3") << true
        << QStringLiteral("w07-b.png") << true;
    // The match is "-w07-" but the group is only the captured w07. A pattern also takes precedence
    // over the class folder's rule, which would give the file's name.
    QTest::newRow("the pattern's first capture group")
        << QStringLiteral("-(w[0-9]+)-") << QStringLiteral("tree/3/x-w07-b.png") << QStringLiteral("tree/3")
        << true << QStringLiteral("w07") << true;
    QTest::newRow("searched anywhere in the path")
        << QStringLiteral("/(w[0-9]+)/") << QStringLiteral("a/w12/b/3.bmp") << QStringLiteral("a/w12/b")
        << false << QStringLiteral("w12") << true;
    QTest::newRow("a path the pattern misses: a group of its own")
        << QStringLiteral("/(w[0-9]+)/") << QStringLiteral("odd/3.bmp") << QStringLiteral("odd") << false
        << QStringLiteral("odd/3.bmp") << false;
    // The expression does match, at "/3", with its optional capture skipped. That still counts as
    // a miss: the group is the whole path and matched is false.
    QTest::newRow("a first capture group that takes no part")
        << QStringLiteral("(w[0-9]+)?/3") << QStringLiteral("odd/3.bmp") << QStringLiteral("odd") << false
        << QStringLiteral("odd/3.bmp") << false;
}

void TestSampleGroups::groupOf()
{
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inClassFolder);
    QFETCH(QString, group);
    QFETCH(bool, matched);
    SampleGroups groups;
    if (!pattern.isEmpty())
        groups.setPattern(QRegularExpression(pattern));
    // The smallest share that takes the group in. It is worked out from the expected name, so a
    // group hashed under another name, such as the whole path instead of w07, would most likely
    // fall on the wrong side.
    groups.setHeldOutShare(heldOutPlace(group) + 1);
    const SampleGroups::Group found = groups.groupOf(path, folder, inClassFolder);
    QCOMPARE(found.name, group);
    QCOMPARE(found.matched, matched);
    // Held out exactly when its place is below the share.
    QVERIFY(found.heldOut);
    // One less shuts the group out, which pins the boundary from both sides. The pattern set
    // earlier stays in force.
    groups.setHeldOutShare(heldOutPlace(group));
    QVERIFY(!groups.groupOf(path, folder, inClassFolder).heldOut);
}

void TestSampleGroups::suffixesMatch_data()
{
    QTest::addColumn<QString>("suffixes");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("a listed suffix") << QStringLiteral(".png,.jpg") << QByteArray("a.jpg") << true;
    QTest::newRow("a list matches exactly") << QStringLiteral(".png,.jpg") << QByteArray("a.JPG") << false;
    QTest::newRow("a suffix not listed") << QStringLiteral(".png,.jpg") << QByteArray("a.tif") << false;
    QTest::newRow("any, in any case") << QStringLiteral("any") << QByteArray("a.TiFf") << true;
    QTest::newRow("any: no other suffix") << QStringLiteral("any") << QByteArray("Thumbs.db") << false;
    QTest::newRow("any: the suffix alone is a name") << QStringLiteral("any") << QByteArray(".png") << true;
    // The name has three characters and the suffix five, so a comparison from the end must not
    // reach back past the name's start.
    QTest::newRow("shorter than the suffix") << QStringLiteral(".jpeg") << QByteArray("peg") << false;
}

void TestSampleGroups::suffixesMatch()
{
    QFETCH(QString, suffixes);
    QFETCH(QByteArray, name);
    QFETCH(bool, matches);
    QString problem;
    const std::optional<InputSuffixes> parsed = InputSuffixes::parse(suffixes, problem);
    // Leaves the test with the parser's message when the list is refused, so the optional is not
    // dereferenced empty below.
    QVERIFY2(parsed, qPrintable(problem));
    QCOMPARE(parsed->matches(name), matches);
}

QTEST_GUILESS_MAIN(TestSampleGroups)
#include "tst_samplegroups.moc"
