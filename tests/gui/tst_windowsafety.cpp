/*
 * Drives the real form on a temporary workspace: a test fills the image folder, clicks the button
 * and then looks at the message boxes or at the recorded flushes. Form and workspace are built
 * anew for each test, while syncedDevices is shared by the whole program and has to be emptied in
 * between.
 */
#include "directoryedit.h"
#include "guitest.h"
#include "main.h"
#include "syncrecorder.h"

#include <QPushButton>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::syncedDevices;

// The window's run meets the same failed lookups and flushes what it wrote, as the command line.
class TestWindowSafety : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, the last moment at which the
    // platform can still be chosen.
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    void init();
    void cleanup();
    void failedLookupIsShownInTheBox();
    void writtenFilesAreFlushedAfterTheRun();

private:
    void runBegin();

    std::unique_ptr<guitest::Workspace> workspace_;
    std::unique_ptr<TForm1> form_;
};

void TestWindowSafety::init()
{
    workspace_ = std::make_unique<guitest::Workspace>();
    QVERIFY(workspace_->isValid());
    form_ = std::make_unique<TForm1>();
    form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"))->setText(workspace_->images());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Cleared last, so that the list holds only what happens after the setup.
    syncedDevices.clear();
}

void TestWindowSafety::cleanup()
{
    // The form goes first, as its directory field points into the workspace.
    form_.reset();
    workspace_.reset();
}

void TestWindowSafety::runBegin()
{
    QTest::mouseClick(form_->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
}

// A FIFO named 3.bmp is no missing bitmap: the run ends with the file and the reason in the box.
void TestWindowSafety::failedLookupIsShownInTheBox()
{
    // Digits 0 to 2 are valid, so that 3.bmp is the one at fault.
    for (int digit = 0; digit <= 2; ++digit)
        QVERIFY(guitest::writeRectangleDigit(workspace_->images(), digit));
    const QString fifo = workspace_->imagePath(QStringLiteral("3.bmp"));
    // A plain open of a FIFO for reading blocks until a writer comes, so a run that skipped the
    // file type check could hang here.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);

    // Must exist before the click, because the run opens its box while the click is being handled.
    guitest::BoxCloser closer;
    runBegin();
    // The count comes first: first() must not be called on an empty list.
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(closer.boxes.first().text,
             QStringLiteral("cannot read %1: not a regular file").arg(QDir::toNativeSeparators(fifo)));
}

void TestWindowSafety::writtenFilesAreFlushedAfterTheRun()
{
    QVERIFY(guitest::copySampleDigits(workspace_->images()));
    guitest::BoxCloser closer;
    runBegin();
    // On failure the log shows the texts of the boxes that were opened.
    QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.texts().join(QLatin1Char('\n'))));
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(workspace_->path()).constData(), &status) == 0);
    // Exactly one entry, the file system that holds the workspace: a second flush or another
    // device fails.
    QCOMPARE(syncedDevices, QList<dev_t>{status.st_dev});
}

QTEST_MAIN(TestWindowSafety)
#include "tst_windowsafety.moc"
