/*
 * Checks the desktop entry and its icon in three ways: desktop-file-validate judges the entry as a
 * whole, a small reader picks out its keys for comparison with the expected command lines, and an
 * XML reader goes through the icon to its end. The files are found through DIGITPREP_DATA_DIR,
 * which is joined to string literals and so has to be a literal itself. The test slots share no
 * state: both that look at keys read the entry anew through readEntry().
 */
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

// The files that introduce the program to the desktop: the menu entry and its icon.
class TestDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entryValidates();
    void entryOpensAFolder();
    void actionOpensTheDataSetWindow();
    void iconIsWellFormedSvg();
};

void TestDesktopEntry::entryValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");

    QProcess process;
    process.start(validator, {QStringLiteral(DIGITPREP_DATA_DIR "/digitprep.desktop")});
    // False also when the validator could not be started, not only after 30 s.
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    // Hints are advice; errors and warnings are faults in the entry.
    const QString report =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    // An exit code means something only after a normal exit, so the exit status is tested first.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(report));
    // The text is searched too, so a warning fails the test even if the validator exits with 0.
    QVERIFY2(!report.contains(QLatin1String("error:")) && !report.contains(QLatin1String("warning:")),
             qPrintable(report));
}

namespace {

// The entry's keys, by group ("Desktop Entry", "Desktop Action NAME").
QHash<QString, QHash<QString, QString>> readEntry()
{
    QFile file(QStringLiteral(DIGITPREP_DATA_DIR "/digitprep.desktop"));
    // QVERIFY returns without a value, which a function returning a hash cannot do, so an
    // unreadable entry ends the whole test program.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read %s: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
    QHash<QString, QHash<QString, QString>> groups;
    QString group;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Only the first '=' divides the line: "Exec=digitprep %f" has it at 4, giving the key
        // "Exec" and the value from 5 on, and a value may hold further '=' signs. Lines with none
        // (-1) or with an empty key (0) are passed over.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            group = line.mid(1, line.size() - 2);
        else if (equals > 0)
            groups[group].insert(line.left(equals), line.mid(equals + 1));
    }
    return groups;
}

} // namespace

// File managers offer "Open with" for a folder only to an entry that takes one (%f) and says it
// handles folders.
void TestDesktopEntry::entryOpensAFolder()
{
    const QHash<QString, QString> keys = readEntry().value(QStringLiteral("Desktop Entry"));
    QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("digitprep %f"));
    // Whole list items are compared, so a longer type that merely contains this one does not
    // count; a closing ';' only adds an empty item.
    QVERIFY2(keys.value(QStringLiteral("MimeType"))
                 .split(QLatin1Char(';'))
                 .contains(QStringLiteral("inode/directory")),
             qPrintable(keys.value(QStringLiteral("MimeType"))));
}

// The launcher's menu offers the data-set window beside the form.
void TestDesktopEntry::actionOpensTheDataSetWindow()
{
    const QHash<QString, QHash<QString, QString>> groups = readEntry();
    QVERIFY(groups.value(QStringLiteral("Desktop Entry"))
                .value(QStringLiteral("Actions"))
                .split(QLatin1Char(';'))
                .contains(QStringLiteral("data-set")));
    // An action takes both its name in Actions and a group of that name. If the group is absent,
    // value() gives an empty hash and the comparisons below fail on empty strings.
    const QHash<QString, QString> action = groups.value(QStringLiteral("Desktop Action data-set"));
    QCOMPARE(action.value(QStringLiteral("Name")), QStringLiteral("Build a data set"));
    QCOMPARE(action.value(QStringLiteral("Exec")), QStringLiteral("digitprep --data-set"));
}

void TestDesktopEntry::iconIsWellFormedSvg()
{
    QFile file(QStringLiteral(DIGITPREP_DATA_DIR "/digitprep.svg"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("svg"));
    // The reader finds a fault only on reaching it, so the whole file is read; atEnd() is also
    // true after an error, which ends the loop on a broken file.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(),
             qPrintable(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())));
}

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
