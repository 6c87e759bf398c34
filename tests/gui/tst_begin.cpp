#include "bmpbuilder.h"
#include "datalines.h"
#include "directoryedit.h"
#include "guitest.h"
#include "main.h"

#include <QAbstractItemDelegate>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>

#include <unistd.h>

// What "Begin" does in the window: the log, the message boxes, the data file, failures, clicks
// and closing during a run, painting at stage 2 and the pictures on the digit lines.
class TestBegin : public QObject
{
    Q_OBJECT

public:
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void runsTheDigitsOfOneFolder_data();
    void runsTheDigitsOfOneFolder();
    void directoryIsReadAfreshEachDigit();
    void failureIsShownAndBeginWorksAgain();
    void dataFileHoldsEveryLineWhileABoxIsOpen_data();
    void dataFileHoldsEveryLineWhileABoxIsOpen();
    void boxTextIsShownAsWritten();
    void clickDuringRunIsIgnored_data();
    void clickDuringRunIsIgnored();
    void closeDuringRunStopsAfterTheDigit_data();
    void closeDuringRunStopsAfterTheDigit();
    void digitLineIsPaintedAtStage2();
    void digitLinesShowSavedImages();
    void undeletedDataFileIsShownFirst();
    void paperThatIsNotWhiteIsNamedOnceTheRunIsOver_data();
    void paperThatIsNotWhiteIsNamedOnceTheRunIsOver();

private:
    QStringList logLines() const;
    void clickBegin();

    std::unique_ptr<guitest::Workspace> workspace_;
    std::unique_ptr<TForm1> form_;
    QListWidget *log_ = nullptr;
    DirectoryEdit *directory_ = nullptr;
};

namespace {

// Records which rows the list draws, leaving sizes and drawing to the list's own delegate.
class PaintRecorder : public QAbstractItemDelegate
{
public:
    explicit PaintRecorder(QAbstractItemView *view)
        : QAbstractItemDelegate(view), original_(view->itemDelegate())
    {
    }

    mutable QList<int> paintedRows;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        paintedRows.append(index.row());
        original_->paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return original_->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate *original_;
};

// The picture inside a tooltip's data URI.
QImage toolTipImage(const QString &toolTip)
{
    static const QRegularExpression dataUri(QStringLiteral("src=\"data:image/png;base64,([^\"]+)\""));
    const QRegularExpressionMatch match = dataUri.match(toolTip);
    return match.hasMatch() ? QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG")
                            : QImage();
}

// Makes the entries of directory impossible to delete, or possible again: for root, which may
// delete anything a mode allows no one, the directory is made immutable. Returns the reason a
// deletion there then fails with, or an empty string when it cannot be arranged.
QString blockDeletions(const QString &directory, bool blocked)
{
    if (::geteuid() != 0) {
        return QFile::setPermissions(directory, blocked
                                                    ? QFile::ReadOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                   ? QStringLiteral("Permission denied")
                   : QString();
    }
    return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(blocked ? "+i" : "-i"), directory}) == 0
               ? QStringLiteral("Operation not permitted")
               : QString();
}

} // namespace

void TestBegin::init()
{
    workspace_ = std::make_unique<guitest::Workspace>();
    QVERIFY(workspace_->isValid());
    form_ = std::make_unique<TForm1>();
    log_ = form_->findChild<QListWidget *>(QStringLiteral("ListBox1"));
    directory_ = form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"));
    QVERIFY(log_ && directory_);
    directory_->setText(workspace_->images());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestBegin::cleanup()
{
    form_.reset();
    workspace_.reset();
}

QStringList TestBegin::logLines() const
{
    QStringList lines;
    for (int row = 0; row < log_->count(); ++row)
        lines.append(log_->item(row)->text());
    return lines;
}

void TestBegin::clickBegin()
{
    QTest::mouseClick(form_->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
}

void TestBegin::runsTheDigitsOfOneFolder_data()
{
    QTest::addColumn<QList<int>>("present");

    QTest::newRow("none present") << QList<int>{};
    QTest::newRow("only 3 and 5 present") << QList<int>{3, 5};
}

// The same folders as the run's and the command line's tests, and the same log, messages and data
// file. A stale test.data must go, and a bitmap beside the image folder is not one of its digits.
void TestBegin::runsTheDigitsOfOneFolder()
{
    QFETCH(QList<int>, present);

    QVERIFY(guitest::writeRectangleDigits(workspace_->images(), present));
    QVERIFY(guitest::writeRectangleDigit(workspace_->path(), 0)); // not in the image folder
    QFile stale(QStringLiteral("test.data"));
    QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("stale\r\n") > 0);
    stale.close();

    // Each box must come up while its own digit is the last line, in between the processing.
    QList<int> logSizeAtBox;
    guitest::BoxCloser closer;
    closer.onBox = [&](const guitest::SeenBox &) { logSizeAtBox.append(log_->count()); };
    clickBegin();

    const guitest::ExpectedRun expected = guitest::expectedRun(workspace_->images(), present);
    QCOMPARE(closer.texts(), expected.missing);
    QCOMPARE(logSizeAtBox, expected.logLinesAtMissing);
    for (const guitest::SeenBox &box : closer.boxes)
        QCOMPARE(box.buttonCount, 1);
    QCOMPARE(logLines(), expected.log);

    if (present.isEmpty())
        QVERIFY2(!QFile::exists(QStringLiteral("test.data")), "the old test.data survived the run");
    else
        COMPARE_DATA_LINES(guitest::readAll(QStringLiteral("test.data")), expected.data);
    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY2(QFile::exists(workspace_->imagePath(QStringLiteral("16x16-%1.bmp").arg(digit)))
                     == present.contains(digit),
                 qPrintable(QStringLiteral("16x16-%1.bmp").arg(digit)));
}

void TestBegin::directoryIsReadAfreshEachDigit()
{
    const QString other = workspace_->path() + QStringLiteral("/elsewhere");
    // The log line of digit 4 comes before its bitmap is looked for.
    connect(log_->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row) {
        if (log_->item(row)->text() == QStringLiteral("-- 4 --"))
            directory_->setText(other);
    });

    guitest::BoxCloser closer;
    clickBegin();

    QStringList expected;
    for (int digit = 0; digit <= 9; ++digit)
        expected.append(guitest::missingMessage(digit < 4 ? workspace_->images() : other, digit));
    QCOMPARE(closer.texts(), expected);
}

void TestBegin::failureIsShownAndBeginWorksAgain()
{
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 3));
    const QString corrupt = workspace_->imagePath(QStringLiteral("5.bmp"));
    QFile file(corrupt);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("BM this is no bitmap") > 0);
    file.close();

    guitest::BoxCloser closer;
    clickBegin();

    QCOMPARE(closer.boxes.size(), 5); // missing 0, 1, 2, 4, then the failure; the run ends at 5
    const guitest::SeenBox failure = closer.boxes.last();
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QVERIFY2(failure.text.contains(QDir::toNativeSeparators(corrupt)), qPrintable(failure.text));
    QCOMPARE(logLines().last(), QStringLiteral("-- 5 --"));
    COMPARE_DATA_LINES(guitest::readAll(QStringLiteral("test.data")),
                       QStringList{guitest::rectangleDigitLine(3)});

    QVERIFY(file.remove());
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 5));
    const int firstRunLines = log_->count();
    closer.boxes.clear();
    clickBegin();

    QCOMPARE(closer.boxes.size(), 8);
    for (const guitest::SeenBox &box : closer.boxes)
        QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(log_->count(), firstRunLines + 22);
    COMPARE_DATA_LINES(guitest::readAll(QStringLiteral("test.data")),
                       QStringList{guitest::rectangleDigitLine(3), guitest::rectangleDigitLine(5)});
}

void TestBegin::dataFileHoldsEveryLineWhileABoxIsOpen_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("broken"); // the digit whose bitmap is no bitmap, or -1
    // The lines test.data holds while each box of the run is open, in the order of the boxes.
    QTest::addColumn<QList<int>>("linesAtBoxes");

    QTest::newRow("only 3 and 5 present: missing boxes")
        << QList<int>{3, 5} << -1 << QList<int>{0, 0, 0, 1, 2, 2, 2, 2};
    QTest::newRow("3 and 4 present, 5 broken: the error box")
        << QList<int>{3, 4} << 5 << QList<int>{0, 0, 0, 2};
}

// A box waits on a person for as long as they like: what was processed before it must be on
// disk meanwhile, so that a kill or a look at the file finds every line up to the box.
void TestBegin::dataFileHoldsEveryLineWhileABoxIsOpen()
{
    QFETCH(QList<int>, present);
    QFETCH(int, broken);
    QFETCH(QList<int>, linesAtBoxes);

    QVERIFY(guitest::writeRectangleDigits(workspace_->images(), present));
    if (broken >= 0)
        QVERIFY(testsupport::writeFile(testsupport::digitPath(workspace_->images(), broken), "BM no bitmap"));

    QList<int> linesSeen;
    guitest::BoxCloser closer;
    closer.onBox = [&](const guitest::SeenBox &) {
        linesSeen.append(int(guitest::readAll(QStringLiteral("test.data")).count("\r\n")));
    };
    clickBegin();

    QCOMPARE(linesSeen, linesAtBoxes);
}

void TestBegin::boxTextIsShownAsWritten()
{
    // A folder name that reads as markup: both kinds of box must show it as it is written.
    const QString folder = workspace_->images() + QStringLiteral("/<b>R&lt;D");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/1.bmp"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("BM this is no bitmap") > 0);
    file.close();
    directory_->setText(folder);

    guitest::BoxCloser closer;
    clickBegin();

    QCOMPARE(closer.boxes.size(), 2); // missing 0, then the failure at 1
    QCOMPARE(closer.boxes.first().text, folder + QStringLiteral("/0.bmp NOT FOUND!"));
    QVERIFY2(closer.boxes.last().text.contains(folder + QStringLiteral("/1.bmp")),
             qPrintable(closer.boxes.last().text));
    for (const guitest::SeenBox &box : closer.boxes)
        QCOMPARE(box.textFormat, Qt::PlainText);
}

void TestBegin::clickDuringRunIsIgnored_data()
{
    // The log row whose insertion queues the click; each digit has seven rows.
    QTest::addColumn<int>("queuedAtRow");

    QTest::newRow("digit 0, stage 1: arrives at its stage 2") << 0;
    QTest::newRow("digit 9, after its stage 2: arrives as the run ends") << 9 * 7 + 1;
}

void TestBegin::clickDuringRunIsIgnored()
{
    QFETCH(int, queuedAtRow);

    for (int digit = 0; digit <= 9; ++digit)
        QVERIFY(guitest::writeRectangleDigit(workspace_->images(), digit));
    auto *button = form_->findChild<QPushButton *>(QStringLiteral("Button1"));
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    connect(log_->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row) {
        if (row == queuedAtRow)
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    });

    clickBegin();
    // The window's event loop takes over here; a click still queued now would start a new run.
    QCoreApplication::processEvents();

    QCOMPARE(clicks, 2);
    QCOMPARE(log_->count(), 70);
    COMPARE_DATA_LINES(guitest::readAll(QStringLiteral("test.data")), guitest::rectangleDigitLines(0, 9));
}

void TestBegin::closeDuringRunStopsAfterTheDigit_data()
{
    // The digit whose work is going on when the window is asked to close, and the bytes of the
    // next digit's bitmap (null for no file).
    QTest::addColumn<int>("closingDigit");
    QTest::addColumn<QByteArray>("nextBitmap");

    const QByteArray sample = guitest::readAll(QStringLiteral(DIGITPREP_SAMPLE_DIR "/4.bmp"));
    QTest::newRow("during 3, 4.bmp present: 4 is not processed") << 3 << sample;
    QTest::newRow("during 3, 4.bmp missing: no box for it") << 3 << QByteArray();
    QTest::newRow("during 3, 4.bmp broken: no error for it") << 3 << QByteArray("BM this is no bitmap");
    QTest::newRow("during 9: the run is complete") << 9 << QByteArray();
}

void TestBegin::closeDuringRunStopsAfterTheDigit()
{
    QFETCH(int, closingDigit);
    QFETCH(QByteArray, nextBitmap);

    for (int digit = 0; digit <= closingDigit; ++digit)
        QVERIFY(guitest::copySampleDigit(workspace_->images(), digit));
    if (closingDigit < 9 && !nextBitmap.isNull()) {
        QFile file(workspace_->imagePath(QStringLiteral("%1.bmp").arg(closingDigit + 1)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(nextBitmap) == nextBitmap.size());
    }
    for (int digit = closingDigit + 2; digit <= 9; ++digit)
        QVERIFY(guitest::copySampleDigit(workspace_->images(), digit));
    // Posted to the window as the platform delivers a close from the title bar, while the digit's
    // work is going on (its first bounds line), where a user's click lands: the run next lets
    // events through at the start of the following digit.
    const QString closingLine = QStringLiteral("-- %1 --").arg(closingDigit);
    int closingRow = -1;
    connect(log_->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row) {
        if (log_->item(row)->text() == closingLine)
            closingRow = row;
        else if (closingRow >= 0 && row == closingRow + 1)
            QCoreApplication::postEvent(form_->windowHandle(), new QCloseEvent);
    });
    guitest::BoxCloser closer;

    clickBegin();

    QStringList expectedLabels;
    for (int digit = 0; digit <= closingDigit; ++digit)
        expectedLabels.append(testsupport::oneHotLabel(digit));
    QCOMPARE(testsupport::sampleLabels(guitest::readAll(QStringLiteral("test.data"))), expectedLabels);
    QVERIFY(QFile::exists(workspace_->imagePath(QStringLiteral("16x16-%1.bmp").arg(closingDigit))));
    for (int digit = closingDigit + 1; digit <= 9; ++digit)
        QVERIFY2(!QFile::exists(workspace_->imagePath(QStringLiteral("16x16-%1.bmp").arg(digit))),
                 qPrintable(QString::number(digit)));
    // The next digit's line is logged before the close comes through; nothing of it is done.
    if (closingDigit < 9)
        QCOMPARE(logLines().last(), QStringLiteral("-- %1 --").arg(closingDigit + 1));
    QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.texts().join(QLatin1Char('\n'))));
    QVERIFY(!form_->isVisible());
}

void TestBegin::digitLineIsPaintedAtStage2()
{
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 0));
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 1));
    auto *recorder = new PaintRecorder(log_);
    log_->setItemDelegate(recorder);

    // Between stage 2 and the first bounds line no event loop runs, so whatever the list drew of
    // the digit line by then it drew during stage 2.
    QList<int> digitRows;
    QList<int> paintedAtBounds;
    connect(log_->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int row) {
        const QString text = log_->item(row)->text();
        if (text.startsWith(QLatin1String("-- "))) {
            digitRows.append(row);
            recorder->paintedRows.clear();
        } else if (text.startsWith(QLatin1String("sx="))) {
            paintedAtBounds.append(recorder->paintedRows.contains(digitRows.last()) ? digitRows.last() : -1);
        }
    });

    guitest::BoxCloser closer;
    clickBegin();

    QCOMPARE(digitRows.mid(0, 2), QList<int>({0, 7}));
    QCOMPARE(paintedAtBounds, QList<int>({0, 7}));
}

void TestBegin::digitLinesShowSavedImages()
{
    for (int digit = 0; digit <= 9; ++digit)
        if (digit != 4)
            QVERIFY(guitest::copySampleDigit(workspace_->images(), digit));

    guitest::BoxCloser closer;
    clickBegin();
    QCOMPARE(closer.boxes.size(), 1);

    const QStringList lines = logLines();
    const int plainRowHeight = log_->visualItemRect(log_->item(1)).height();
    for (int row = 0; row < log_->count(); ++row) {
        QListWidgetItem *item = log_->item(row);
        const QString text = item->text();
        const bool digitLine = text.startsWith(QLatin1String("-- "));
        const int digit = digitLine ? text.mid(3, 1).toInt() : -1;
        if (!digitLine || digit == 4) {
            QVERIFY2(item->icon().isNull(), qPrintable(text));
            continue;
        }
        const QString savedPath = workspace_->imagePath(QStringLiteral("16x16-%1.bmp").arg(digit));
        const QImage saved(savedPath);
        QVERIFY2(!saved.isNull(), qPrintable(savedPath));

        // The same picture, cell for cell, on a denser screen and on a selected line.
        QString difference;
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            for (const int ratio : {1, 2}) {
                const QImage icon = item->icon().pixmap(QSize(16, 16), ratio, mode).toImage();
                const QImage expected =
                    saved.scaled(16 * ratio, 16 * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                difference = guitest::firstPixelDifference(icon, expected);
                QVERIFY2(difference.isEmpty(),
                         qPrintable(text + QStringLiteral(" icon (mode %1, ratio %2): ").arg(mode).arg(ratio)
                                    + difference));
            }
        }
        QCOMPARE(log_->visualItemRect(item).height(), plainRowHeight);

        const QString toolTip = item->toolTip();
        const QImage enlarged = saved.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        difference = guitest::firstPixelDifference(toolTipImage(toolTip), enlarged);
        QVERIFY2(difference.isEmpty(), qPrintable(text + QStringLiteral(" tooltip: ") + difference));
        // The crop size is the one the digit logged.
        const QString crop = lines.at(row + 5) + QStringLiteral(", ") + lines.at(row + 6);
        QVERIFY2(toolTip.contains(crop), qPrintable(crop));
    }
}

// A data file the run cannot delete (a link, in a folder that allows no deletion, to a file
// elsewhere) keeps its lines in front of the new ones, and a box says so before the run goes on.
void TestBegin::undeletedDataFileIsShownFirst()
{
    const QString keptFile = workspace_->imagePath(QStringLiteral("kept.data"));
    QVERIFY(testsupport::writeFile(keptFile, "old one\r\nold two\n"));
    QVERIFY(QFile::link(keptFile, QStringLiteral("test.data")));
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 3));
    const QString reason = blockDeletions(workspace_->path(), true);
    if (reason.isEmpty())
        QSKIP("the working folder cannot be kept from deletions here");
    const auto unblock = qScopeGuard([&] { blockDeletions(workspace_->path(), false); });

    guitest::BoxCloser closer;
    clickBegin();

    QCOMPARE(closer.boxes.size(), 10); // the warning, then digits 0 to 9 but 3 missing
    QCOMPARE(closer.boxes.first().text,
             QStringLiteral("test.data could not be deleted (%1); its 2 lines stay in front").arg(reason));
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(closer.boxes[1].text, testsupport::missingMessage(workspace_->images(), 0));
    QCOMPARE(logLines().first(), QStringLiteral("-- 0 --"));
    const QList<QByteArray> kept = guitest::readAll(keptFile).split('\n');
    QCOMPARE(kept.size(), 4);
    QCOMPARE(kept[0], QByteArray("old one\r"));
    QCOMPARE(kept[1], QByteArray("old two\r"));
    QCOMPARE(testsupport::sampleLabels(kept[2] + '\n'), QStringList{testsupport::oneHotLabel(3)});
}

void TestBegin::paperThatIsNotWhiteIsNamedOnceTheRunIsOver_data()
{
    QTest::addColumn<int>("paper"); // the paper's grey level
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("runAgain"); // the answer to the box

    QTest::newRow("off-white paper") << 235 << false << true << false;
    QTest::newRow("off-white paper, run again automatic") << 235 << false << true << true;
    QTest::newRow("off-white paper, threshold auto") << 235 << true << false << false;
    QTest::newRow("white paper") << 255 << false << false << false;
}

// When most digits had ink on every edge, a box says so after the run, which is otherwise the
// same: the same log and data file, no box before it is over. It offers the run again with an
// automatic threshold, which then finds each digit's own rectangle.
void TestBegin::paperThatIsNotWhiteIsNamedOnceTheRunIsOver()
{
    QFETCH(int, paper);
    QFETCH(bool, automatic);
    QFETCH(bool, warned);
    QFETCH(bool, runAgain);
    for (int digit = 0; digit <= 9; ++digit) {
        QImage picture(40, 50, QImage::Format_RGB888);
        picture.fill(QColor(paper, paper, paper));
        QPainter(&picture).fillRect(QRect(5, 5, 20 + digit, 30), Qt::black);
        QVERIFY(picture.save(testsupport::digitPath(workspace_->images(), digit), "BMP"));
    }
    digitprep::SampleSettings settings;
    settings.ink.automatic = automatic;
    form_->setSampleSettings(settings);

    guitest::BoxCloser closer;
    const QString rerunButton = QStringLiteral("Run again with automatic threshold");
    if (runAgain)
        closer.preferredButton = rerunButton;
    int logLinesAtBox = -1;
    qsizetype dataLinesAtBox = -1;
    QStringList buttons;
    closer.onBox = [&](const guitest::SeenBox &box) {
        logLinesAtBox = log_->count();
        dataLinesAtBox = guitest::readAll(QStringLiteral("test.data")).count("\r\n");
        buttons = box.buttonTexts;
    };
    clickBegin();
    QCOMPARE(guitest::readAll(QStringLiteral("test.data")).count("\r\n"), 10);
    if (!warned) {
        QCOMPARE(closer.boxes.size(), 0);
        return;
    }
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().text,
             QStringLiteral("10 of 10 digits had ink on all four edges of their picture: the paper may not "
                            "be white; run again with an automatic threshold, or start the window as "
                            "\"digitprep --ink-threshold auto\" to use one in every run"));
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Warning);
    QVERIFY2(buttons.contains(rerunButton), qPrintable(buttons.join(QLatin1String(", "))));
    QCOMPARE(logLinesAtBox, 70);
    QCOMPARE(dataLinesAtBox, 10);

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), runAgain ? 140 : 70);
    if (runAgain) {
        // The second run's bounds are the rectangles', not the whole page's.
        for (int digit = 0; digit <= 9; ++digit) {
            const QStringList bounds = lines.mid(70 + 7 * digit + 1, 4);
            QCOMPARE(bounds, (QStringList{QStringLiteral("sx=5"), QStringLiteral("sy=5"),
                                          QStringLiteral("ex=%1").arg(24 + digit), QStringLiteral("ey=34")}));
        }
    }
}

QTEST_MAIN(TestBegin)
#include "tst_begin.moc"
