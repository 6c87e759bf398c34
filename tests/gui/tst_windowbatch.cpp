#include "datalines.h"
#include "directoryedit.h"
#include "guitest.h"
#include "main.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QListWidget>
#include <QPushButton>

#include <csignal>

// The window and the command-line program run the same batch: on the sample digits both must
// leave the same bytes on disk, neither may run beside the other in one working directory, and
// both must report a write past a file size limit.
class TestWindowBatch : public QObject
{
    Q_OBJECT

public:
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    void sameFilesAsCommandLine_data();
    void sameFilesAsCommandLine();
    void oneRunAtATimeInAWorkingDirectory();
    void oneRunAtATimeWhereTheDataFileLands();
    void windowProgramIgnoresFileSizeSignal();
};

namespace {

// A folder list naming folder so many times that a run over it is still at work when the test
// looks.
bool writeLongFolderList(const QString &list, const QString &folder)
{
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < 20000; ++i)
        file.write(QFile::encodeName(folder) + '\n');
    return file.flush();
}

struct RunOutput
{
    QByteArray data;
    QList<QByteArray> gridImages;
};

RunOutput collect(const guitest::Workspace &workspace)
{
    RunOutput output{guitest::readAll(workspace.path() + QStringLiteral("/test.data")), {}};
    for (int digit = 0; digit <= 9; ++digit)
        output.gridImages.append(
            guitest::readAll(workspace.imagePath(QStringLiteral("16x16-%1.bmp").arg(digit))));
    return output;
}

// The sample digits as a scan on paper of level 240 gives them: with today's rule every pixel
// is ink, so the ink threshold shows in every bound.
bool copySampleDigitsOnPaper(const QString &directory)
{
    if (!guitest::copySampleDigits(directory))
        return false;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString path = directory + QStringLiteral("/%1.bmp").arg(digit);
        QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] =
                    qRgb(qRed(line[x]) * 240 / 255, qGreen(line[x]) * 240 / 255, qBlue(line[x]) * 240 / 255);
        }
        if (!picture.save(path, "BMP"))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(digitprep::InkThreshold)

void TestWindowBatch::sameFilesAsCommandLine_data()
{
    QTest::addColumn<bool>("onPaper");
    QTest::addColumn<digitprep::InkThreshold>("threshold");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("sample digits") << false << digitprep::InkThreshold{} << QStringList{};
    QTest::newRow("on paper, ink below 200")
        << true << digitprep::InkThreshold{200, false}
        << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("200")};
    QTest::newRow("on paper, automatic threshold")
        << true << digitprep::InkThreshold{255, true}
        << QStringList{QStringLiteral("--ink-threshold"), QStringLiteral("auto")};
}

void TestWindowBatch::sameFilesAsCommandLine()
{
    QFETCH(bool, onPaper);
    QFETCH(digitprep::InkThreshold, threshold);
    QFETCH(QStringList, options);
    const auto copyDigits = onPaper ? copySampleDigitsOnPaper : guitest::copySampleDigits;
    const QString batch = qEnvironmentVariable("DIGITPREP_BATCH");
    if (batch.isEmpty() || !QFileInfo(batch).isExecutable())
        QSKIP("digitprep-batch is not built");

    RunOutput fromWindow;
    {
        guitest::Workspace workspace;
        QVERIFY(workspace.isValid());
        QVERIFY(copyDigits(workspace.images()));
        TForm1 form;
        form.setSampleSettings({threshold, {}});
        form.findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"))->setText(workspace.images());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        guitest::BoxCloser closer;
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.texts().join(QLatin1Char('\n'))));
        fromWindow = collect(workspace);
    }

    RunOutput fromBatch;
    {
        guitest::Workspace workspace;
        QVERIFY(workspace.isValid());
        QVERIFY(copyDigits(workspace.images()));
        QProcess process;
        process.setWorkingDirectory(workspace.path());
        process.start(batch, options + QStringList{workspace.images()});
        QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
        fromBatch = collect(workspace);
    }

    QCOMPARE(fromWindow.data.count("\r\n"), 10);
    QString difference = testsupport::dataLinesDifference(fromWindow.data, fromBatch.data);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("test.data: ") + difference));
    for (int digit = 0; digit <= 9; ++digit) {
        QVERIFY2(!fromWindow.gridImages[digit].isEmpty(), qPrintable(QString::number(digit)));
        difference = guitest::firstDifference(fromWindow.gridImages[digit], fromBatch.gridImages[digit]);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QStringLiteral("16x16-%1.bmp: %2").arg(digit).arg(difference)));
    }
}

// A data file that is a link into another folder is written there, so the window does not begin
// while the command line runs in that folder and writes the same file by its own name.
void TestWindowBatch::oneRunAtATimeWhereTheDataFileLands()
{
    const QString batch = qEnvironmentVariable("DIGITPREP_BATCH");
    if (batch.isEmpty() || !QFileInfo(batch).isExecutable())
        QSKIP("digitprep-batch is not built");
    guitest::Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    const QString other = workspace.path() + QStringLiteral("/other");
    QVERIFY(QDir().mkdir(other));
    QVERIFY(QFile::link(QStringLiteral("other/real.data"), workspace.path() + QStringLiteral("/test.data")));
    const QString list = other + QStringLiteral("/folders.txt");
    QVERIFY(writeLongFolderList(list, workspace.images()));

    TForm1 form;
    form.findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"))->setText(workspace.images());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QProcess running;
    running.setWorkingDirectory(other);
    running.setStandardOutputFile(QProcess::nullDevice());
    running.start(batch, {QStringLiteral("-j1"), QStringLiteral("-o"), QStringLiteral("real.data"),
                          QStringLiteral("--no-pictures"), QStringLiteral("--folders-from"), list});
    QVERIFY(running.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(other + QStringLiteral("/real.data")).size() > 0, 20000);

    guitest::BoxCloser closer;
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
    const bool batchStillRuns = running.state() == QProcess::Running;
    const qint64 holder = running.processId();
    running.kill();
    QVERIFY(running.waitForFinished());
    QVERIFY2(batchStillRuns, "the command line's run ended before the window was asked to begin");
    QCOMPARE(closer.texts(),
             QStringList{QStringLiteral("test.data is in use by another run (process %1)").arg(holder)});
    QCOMPARE(form.findChild<QListWidget *>(QStringLiteral("ListBox1"))->count(), 0);
}

// Each program refuses to start a run in a working directory where the other one runs: the
// window with a box, the command line with its message and exit status 1. Neither touches the
// other's data file.
void TestWindowBatch::oneRunAtATimeInAWorkingDirectory()
{
    const QString batch = qEnvironmentVariable("DIGITPREP_BATCH");
    if (batch.isEmpty() || !QFileInfo(batch).isExecutable())
        QSKIP("digitprep-batch is not built");
    guitest::Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(guitest::copySampleDigits(workspace.images()));
    const QString windowFolder = workspace.path() + QStringLiteral("/window");
    QVERIFY(QDir().mkdir(windowFolder));
    for (int digit = 0; digit <= 9; ++digit)
        if (digit != 5)
            QVERIFY(guitest::copySampleDigit(windowFolder, digit));
    const QString dataFile = workspace.path() + QStringLiteral("/test.data");

    TForm1 form;
    form.findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"))->setText(windowFolder);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *begin = form.findChild<QPushButton *>(QStringLiteral("Button1"));

    // The command line first, over the sample folder many times, long enough to be caught.
    {
        const QString list = workspace.path() + QStringLiteral("/folders.txt");
        QVERIFY(writeLongFolderList(list, workspace.images()));
        QProcess running;
        running.setWorkingDirectory(workspace.path());
        running.setStandardOutputFile(QProcess::nullDevice());
        running.start(batch, {QStringLiteral("-j1"), QStringLiteral("--folders-from"), list});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dataFile).size() > 0, 20000);

        guitest::BoxCloser closer;
        QTest::mouseClick(begin, Qt::LeftButton);
        const bool batchStillRuns = running.state() == QProcess::Running;
        const qint64 holder = running.processId();
        running.kill();
        QVERIFY(running.waitForFinished());
        QVERIFY2(batchStillRuns, "the command line's run ended before the window was asked to begin");
        QCOMPARE(closer.texts(),
                 QStringList{QStringLiteral("test.data is in use by another run (process %1)").arg(holder)});
        QCOMPARE(closer.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(form.findChild<QListWidget *>(QStringLiteral("ListBox1"))->count(), 0);
        QVERIFY(!QFileInfo::exists(windowFolder + QStringLiteral("/16x16-0.bmp")));
    }

    // Then the window, caught while its box about the missing 5.bmp is open.
    const QString batchFolder = workspace.path() + QStringLiteral("/batch");
    QVERIFY(QDir().mkdir(batchFolder));
    QVERIFY(guitest::copySampleDigits(batchFolder));
    guitest::BoxCloser closer;
    int batchStatus = -1;
    QByteArray batchErrors;
    closer.onBox = [&](const guitest::SeenBox &box) {
        if (!box.text.endsWith(QLatin1String("NOT FOUND!")))
            return;
        QProcess second;
        second.setWorkingDirectory(workspace.path());
        second.start(batch, {batchFolder});
        if (second.waitForFinished(60000) && second.exitStatus() == QProcess::NormalExit)
            batchStatus = second.exitCode();
        batchErrors = second.readAllStandardError();
    };
    QTest::mouseClick(begin, Qt::LeftButton);
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(batchStatus, 1);
    QCOMPARE(batchErrors, QStringLiteral("digitprep-batch: test.data is in use by another run (process %1)\n")
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8());
    QCOMPARE(guitest::readAll(dataFile).count("\r\n"), 9);
    QVERIFY(!QFileInfo::exists(batchFolder + QStringLiteral("/16x16-0.bmp")));
}

// A write past a file size limit raises SIGXFSZ, which kills a program that has not set it aside
// and leaves a half-written temporary file. The command-line tests show the write being reported;
// here it is enough that the window program ignores the signal once it is up.
void TestWindowBatch::windowProgramIgnoresFileSizeSignal()
{
    const QString window = qEnvironmentVariable("DIGITPREP_WINDOW");
    if (window.isEmpty() || !QFileInfo(window).isExecutable())
        QSKIP("the window program is not built");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(window, {});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    // SigIgn in /proc is a hexadecimal mask with bit n - 1 for signal n.
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    const auto ignoresSignal = [&status] {
        const QByteArray text = guitest::readAll(status);
        const qsizetype at = text.indexOf("\nSigIgn:");
        if (at < 0)
            return false;
        const qsizetype end = text.indexOf('\n', at + 1);
        const quint64 mask = text.mid(at + 9, end - at - 9).trimmed().toULongLong(nullptr, 16);
        return (mask >> (SIGXFSZ - 1) & 1) != 0;
    };
    const bool ignored = QTest::qWaitFor(ignoresSignal, 10000);
    process.kill();
    process.waitForFinished();
    QVERIFY2(ignored, "the window program does not ignore SIGXFSZ within 10 s of starting");
}

QTEST_MAIN(TestWindowBatch)
#include "tst_windowbatch.moc"
