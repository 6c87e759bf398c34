// digitprep-batch over folders where a symbolic link takes the name of a 16 x 16 picture, as a
// downloaded data set may hold: the link itself is replaced by the picture, and the file it leads
// to, one of the run's bitmaps or any other file of the user, is left as it was. A bitmap that is
// a link to a file the run writes is refused before the run.

#include "batchprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

// The kind of node at path itself (S_IFLNK, S_IFREG, ...), or 0 when there is none.
mode_t nodeKind(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

bool copySampleDigits(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int digit = 0; digit <= 9; ++digit)
        if (!QFile::copy(sampleDigitPath(digit), digitPath(folder, digit)))
            return false;
    return true;
}

// Every file below folder with its bytes, by its path from folder; links by where they point.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> found;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        found.insert(base.relativeFilePath(path),
                     info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget()) : readAll(path));
    }
    return found;
}

} // namespace

class TestPictureLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkUnderPictureNameIsReplaced_data();
    void linkUnderPictureNameIsReplaced();
    void bitmapLinkedToAnOutput_data();
    void bitmapLinkedToAnOutput();
};

void TestPictureLinks::linkUnderPictureNameIsReplaced_data()
{
    // The run is made in a folder holding the sample digits in "ds", and "outside" with a file
    // "victim". picture: the picture's name, from the run's folder, that a link takes; target:
    // what the link holds, verbatim; numbered: whether the pictures go to "P" (--pictures-to P).
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<QString>("jobs");
    const auto row = [](const char *name, const char *picture, const char *target, bool numbered) {
        for (const char *jobs : {"1", "8"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, -j %2").arg(QLatin1String(name), QLatin1String(jobs))))
                << QString::fromLatin1(picture) << QString::fromLatin1(target) << numbered
                << QString::fromLatin1(jobs);
    };
    row("beside the inputs, to a later input", "ds/16x16-0.bmp", "9.bmp", false);
    row("beside the inputs, to an earlier input", "ds/16x16-9.bmp", "0.bmp", false);
    row("beside the inputs, to a file of the user", "ds/16x16-3.bmp", "../outside/victim", false);
    row("beside the inputs, to another picture", "ds/16x16-4.bmp", "16x16-5.bmp", false);
    row("beside the inputs, dangling", "ds/16x16-1.bmp", "../outside/new.bmp", false);
    row("beside the inputs, to a folder", "ds/16x16-2.bmp", "../outside", false);
    row("beside the inputs, a loop", "ds/16x16-6.bmp", "16x16-6.bmp", false);
    row("numbered, to an input", "P/03-2.bmp", "../ds/5.bmp", true);
    row("numbered, to a file of the user", "P/07-6.bmp", "../outside/victim", true);
}

void TestPictureLinks::linkUnderPictureNameIsReplaced()
{
    QFETCH(QString, picture);
    QFETCH(QString, target);
    QFETCH(bool, numbered);
    QFETCH(QString, jobs);

    // What a run over an untouched copy writes: the data file, the log and the pictures.
    QTemporaryDir clean;
    QVERIFY(clean.isValid());
    QVERIFY(copySampleDigits(clean.filePath(QStringLiteral("ds"))));
    QStringList arguments{QStringLiteral("-j"), jobs};
    if (numbered)
        arguments << QStringLiteral("--pictures-to") << QStringLiteral("P");
    arguments << QStringLiteral("ds");
    const BatchResult expected = runBatch(clean.path(), arguments);
    QVERIFY(expected.finished);
    QCOMPARE(expected.exitCode, 0);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString outside = work.filePath(QStringLiteral("outside"));
    QVERIFY(copySampleDigits(work.filePath(QStringLiteral("ds"))));
    QVERIFY(QDir().mkpath(outside) && writeAll(outside + QStringLiteral("/victim"), "the user's own file\n"));
    if (numbered)
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("P"))));
    const QString link = work.filePath(picture);
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
    const QMap<QString, QByteArray> outsideBefore = contents(outside);

    const BatchResult result = runBatch(work.path(), arguments);
    QVERIFY(result.finished);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(nodeKind(link), mode_t(S_IFREG));
    // Every bitmap was read as it was, so the log, the lines and every picture are the clean run's.
    const QString difference = firstDifference(lines(readAll(work.filePath(QStringLiteral("test.data")))),
                                               lines(readAll(clean.filePath(QStringLiteral("test.data")))));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(lines(result.out), lines(expected.out));
    for (const QString &folder : {QStringLiteral("ds"), QStringLiteral("P")})
        QCOMPARE(contents(work.filePath(folder)), contents(clean.filePath(folder)));
    QCOMPARE(contents(outside), outsideBefore);
}

void TestPictureLinks::bitmapLinkedToAnOutput_data()
{
    // bitmap: the bitmap, from the run's folder, that is a link; target: what the link holds;
    // options: the run's arguments before the folders "ds" and "ds2"; problem: what the run is
    // refused with, or empty when it must run (exit status 0).
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("problem");
    const QString writes = QStringLiteral("the input %1 is a link to %2, which the run writes");
    QTest::newRow("to a picture of an earlier folder")
        << QStringLiteral("ds2/0.bmp") << QStringLiteral("../ds/16x16-0.bmp") << QStringList()
        << writes.arg(QLatin1String("ds2/0.bmp"), QLatin1String("the 16 x 16 picture ds/16x16-0.bmp"));
    QTest::newRow("to a picture of a later folder")
        << QStringLiteral("ds/4.bmp") << QStringLiteral("../ds2/16x16-9.bmp") << QStringList()
        << writes.arg(QLatin1String("ds/4.bmp"), QLatin1String("the 16 x 16 picture ds2/16x16-9.bmp"));
    QTest::newRow("to its own picture")
        << QStringLiteral("ds/3.bmp") << QStringLiteral("16x16-3.bmp") << QStringList()
        << writes.arg(QLatin1String("ds/3.bmp"), QLatin1String("the 16 x 16 picture ds/16x16-3.bmp"));
    QTest::newRow("to a numbered picture in a folder the run makes")
        << QStringLiteral("ds/5.bmp") << QStringLiteral("../P/03-2.bmp")
        << QStringList{QStringLiteral("--pictures-to"), QStringLiteral("P")}
        << writes.arg(QLatin1String("ds/5.bmp"), QLatin1String("the 16 x 16 picture P/03-2.bmp"));
    QTest::newRow("to the data file")
        << QStringLiteral("ds/3.bmp") << QStringLiteral("../test.data") << QStringList()
        << writes.arg(QLatin1String("ds/3.bmp"), QLatin1String("the data file test.data"));
    QTest::newRow("to the manifest through a second link")
        << QStringLiteral("ds2/7.bmp") << QStringLiteral("../m-link")
        << QStringList{QStringLiteral("--manifest"), QStringLiteral("m.csv")}
        << writes.arg(QLatin1String("ds2/7.bmp"), QLatin1String("--manifest m.csv"));
    QTest::newRow("to another input")
        << QStringLiteral("ds2/3.bmp") << QStringLiteral("../ds/3.bmp") << QStringList() << QString();
    QTest::newRow("to a picture of a folder outside the run")
        << QStringLiteral("ds2/0.bmp") << QStringLiteral("../outside/16x16-0.bmp") << QStringList()
        << QString();
}

// A bitmap that leads to a file the run writes would be read while it is written, so that the
// run's lines depend on the number of jobs: refused before anything is touched.
void TestPictureLinks::bitmapLinkedToAnOutput()
{
    QFETCH(QString, bitmap);
    QFETCH(QString, target);
    QFETCH(QStringList, options);
    QFETCH(QString, problem);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    for (const char *folder : {"ds", "ds2", "outside"})
        QVERIFY(copySampleDigits(work.filePath(QLatin1String(folder))));
    QVERIFY(QFile::copy(sampleDigitPath(0), work.filePath(QStringLiteral("outside/16x16-0.bmp"))));
    QVERIFY(writeAll(work.filePath(QStringLiteral("test.data")), "kept\r\n"));
    QVERIFY(QFile::link(QStringLiteral("m.csv"), work.filePath(QStringLiteral("m-link"))));
    const QString link = work.filePath(bitmap);
    QVERIFY(QFile::remove(link));
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
    const QMap<QString, QByteArray> before = contents(work.path());

    const BatchResult result =
        runBatch(work.path(), QStringList{QStringLiteral("--quiet")} + options
                                  + QStringList{QStringLiteral("ds"), QStringLiteral("ds2")});
    QVERIFY(result.finished);
    if (problem.isEmpty()) {
        QVERIFY2(result.exitCode == 0, result.err.constData());
        return;
    }
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(lines(result.err).value(0), QStringLiteral("digitprep-batch: ") + problem);
    QCOMPARE(contents(work.path()), before);
}

QTEST_GUILESS_MAIN(TestPictureLinks)
#include "tst_picturelinks.moc"
