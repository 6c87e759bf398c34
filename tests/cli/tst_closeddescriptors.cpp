// The programs started with some of standard input, output and error closed, as `<&- >&-` in a
// shell or a service manager may start them: no file they open takes the place of a closed one,
// so what a closed standard output would have shown goes nowhere and the rest of the outcome is
// that of a run with all three open.

#include "batchprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;

namespace {

constexpr int kIn = 1, kOut = 2, kErr = 4; // which standard descriptors a row closes

// Runs in the child just before the program starts: closes the descriptors in closed, and for
// root, who may read any folder, first becomes user nobody.
std::function<void()> startedWith(int closed, bool asNobody)
{
    return [closed, asNobody] {
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            if (closed & (1 << descriptor))
                ::close(descriptor);
    };
}

QString closedName(int closed)
{
    QStringList names;
    if (closed & kIn)
        names << QStringLiteral("input");
    if (closed & kOut)
        names << QStringLiteral("output");
    if (closed & kErr)
        names << QStringLiteral("error");
    return names.join(QLatin1String(", ")) + QStringLiteral(" closed");
}

} // namespace

class TestClosedDescriptors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runIsTheSame_data();
    void runIsTheSame();
    void answersAreGiven_data();
    void answersAreGiven();
};

void TestClosedDescriptors::runIsTheSame_data()
{
    // writeOnly: the run is made in a working folder its user may write and search but not read
    // (0333), where nothing the run opens on the way can fill a closed number first.
    QTest::addColumn<int>("closed");
    QTest::addColumn<bool>("writeOnly");
    for (int closed : {kIn, kOut, kErr, kIn | kOut, kOut | kErr, kIn | kOut | kErr})
        for (bool writeOnly : {false, true})
            QTest::newRow(qPrintable(closedName(closed) + (writeOnly ? QStringLiteral(", 0333") : QString())))
                << closed << writeOnly;
}

void TestClosedDescriptors::runIsTheSame()
{
    QFETCH(int, closed);
    QFETCH(bool, writeOnly);
    // Thirty passes over the sample digits but 7, from a working folder beside them, on four
    // threads: a log of some 2,000 lines and the missing digit's message on standard error.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString work = base.filePath(QStringLiteral("work"));
    const QString digits = base.filePath(QStringLiteral("digits"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(digits));
    for (int digit = 0; digit <= 9; ++digit)
        if (digit != 7)
            QVERIFY(QFile::copy(sampleDigitPath(digit), digitPath(digits, digit)));
    const QStringList arguments = QStringList{QStringLiteral("-j4")}
                                  + QStringList(30, QStringLiteral("../digits"));

    const bool asNobody = writeOnly && ::geteuid() == 0;
    if (asNobody) {
        QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                   {QStringLiteral("-R"), QStringLiteral("65534:65534"), base.path()}),
                 0);
        QVERIFY(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ExeOther));
        QVERIFY2(QFileInfo(QFileInfo(base.path()).path()).permission(QFile::ExeOther),
                 "the temporary folder's parent does not let nobody through");
    }
    if (writeOnly)
        QVERIFY(::chmod(QFile::encodeName(work).constData(), 0333) == 0);
    const auto readable = qScopeGuard([&] { ::chmod(QFile::encodeName(work).constData(), 0700); });

    const BatchResult open =
        runBatch(work, arguments, batchProgram(), QProcess::SeparateChannels, startedWith(0, asNobody));
    QVERIFY(open.finished);
    QCOMPARE(open.exitCode, 3);
    const QByteArray expected = readAll(work + QStringLiteral("/test.data"));
    QCOMPARE(dataLines(expected).size(), 30 * 9);

    const BatchResult run =
        runBatch(work, arguments, batchProgram(), QProcess::SeparateChannels, startedWith(closed, asNobody));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, open.exitCode);
    ::chmod(QFile::encodeName(work).constData(), 0700);
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("test.data")});
    const QByteArray data = readAll(work + QStringLiteral("/test.data"));
    QVERIFY2(data == expected, qPrintable(dataLinesDifference(data, expected)));
    QCOMPARE(run.out, closed & kOut ? QByteArray() : open.out);
    QCOMPARE(run.err, closed & kErr ? QByteArray() : open.err);
}

void TestClosedDescriptors::answersAreGiven_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("closed");
    const QString programs[] = {batchProgram(), QStringLiteral(DIGITPREP_WINDOW)};
    for (const QString &program : programs)
        for (const char *option : {"--help", "--version"})
            for (int closed : {kOut, kIn | kOut | kErr})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1 %2, %3")
                        .arg(QFileInfo(program).fileName(), QLatin1String(option), closedName(closed))))
                    << program << QString::fromLatin1(option) << closed;
}

// An answer written to a closed standard output is not seen, and is no failure.
void TestClosedDescriptors::answersAreGiven()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(int, closed);
    QTemporaryDir work;
    const BatchResult answer =
        runBatch(work.path(), {option}, program, QProcess::SeparateChannels, startedWith(closed, false));
    QVERIFY(answer.finished);
    QCOMPARE(answer.exitCode, 0);
    QCOMPARE(answer.err, QByteArray());
    QCOMPARE(answer.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestClosedDescriptors)
#include "tst_closeddescriptors.moc"
