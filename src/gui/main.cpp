#include "main.h"

#include "dataset/datasetentry.h"
#include "digitpicture.h"
#include "logmenu.h"
#include "output/datafile.h"
#include "plan/sampledigits.h"
#include "run/runcontext.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>

#include <exception>
#include <new>
#include <utility>

namespace {

// The stored bounds were laid out for a narrower desktop font than many systems use; rather than
// cut the caption off, its font shrinks until the text fits the label's width.
void fitCaptionToWidth(QLabel *label)
{
    QFont font = label->font();
    constexpr qreal kSmallestPointSize = 6;
    while (font.pointSizeF() > kSmallestPointSize
           && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

// A modal box with one OK button. The text is shown as written: a folder name may hold
// anything, markup included.
void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The smallest size at which the field, a few log lines and the button are still of use; no
// larger than the stored client area.
constexpr QSize kMinimumSize(300, 200);

} // namespace

TForm1::TForm1(QWidget *parent, const std::optional<QString> &folder) : QWidget(parent), startFolder_(folder)
{
    ui.setupUi(this);
    move(444, 158);
    fitCaptionToWidth(ui.Label1);
    anchors_.anchor(ui.Label1, Qt::LeftEdge | Qt::TopEdge);
    anchors_.anchor(ui.DirectoryEdit1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    anchors_.anchor(ui.ListBox1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    anchors_.anchor(ui.Button1, Qt::RightEdge | Qt::BottomEdge);
    // The digit lines' pictures are shown at their own size; every row is made to fit one.
    ui.ListBox1->setIconSize(QSize(digitprep::kGridSize, digitprep::kGridSize));
    connect(ui.Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    addDesktopHabits();
    // The window opens with the focus on the first control of the tab order.
    ui.Button1->setFocus();
    FormCreate();
}

void TForm1::addDesktopHabits()
{
    setMinimumSize(kMinimumSize);
    setAcceptDrops(true);
    // A QWidget has no default button: Return on Begin, or in the field, clicks it.
    ui.Button1->setAutoDefault(true);
    connect(ui.DirectoryEdit1, &DirectoryEdit::returnPressed, ui.Button1, &QPushButton::click);
    // Shortcuts take no place in the tab order.
    auto *picker = new QShortcut(QKeySequence::Open, this);
    connect(picker, &QShortcut::activated, ui.DirectoryEdit1, &DirectoryEdit::browse);
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    addLogMenu(ui.ListBox1);
    addDataSetEntry(ui.ListBox1);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    anchors_.apply(size());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A close during a run arrives while the run lets events through. Closing there would leave
    // the run writing behind a hidden window whose message boxes no longer show, so the window
    // stays until the run has stopped, which it does before starting the digit whose events
    // brought the close.
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (DirectoryEdit::takesDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    if (DirectoryEdit::takesDrop(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    if (!DirectoryEdit::takesDrop(event->mimeData()))
        return;
    ui.DirectoryEdit1->takeDrop(event->mimeData());
    event->acceptProposedAction();
}

void TForm1::FormCreate()
{
    // The default is looked for only when no folder was given, since finding it may make the
    // user's copy of the sample digits.
    ui.DirectoryEdit1->setText(startFolder_ ? *startFolder_ : digitprep::defaultImageDirectory());
}

void TForm1::Button1Click()
{
    // The run lets events through once per digit, and a click on "Begin" may be among them.
    if (running_)
        return;
    digitprep::SampleSettings settings = settings_;
    while (runBatch(settings))
        settings.ink.automatic = true;
    // Only now, with the run's last box dismissed, does a close asked for during it go through.
    if (std::exchange(closeRequested_, false))
        close();
}

bool TForm1::runBatch(const digitprep::SampleSettings &settings)
{
    digitprep::RunContext context;
    // Another run in the working directory would lose its lines to this one, or this one to it.
    if (const QString refusal = context.lockDataFile(digitprep::kDataFileName); !refusal.isEmpty()) {
        showMessage(this, QMessageBox::Critical, refusal);
        return false;
    }
    bool again = false;
    {
        const QScopedValueRollback<bool> running(running_, true);
        try {
            digitprep::BatchRun run(*this, context, {settings});
            run.run();
            context.finish();
            again = warnAboutPaper(run, settings.ink.automatic);
        } catch (const std::bad_alloc &) {
            showMessage(this, QMessageBox::Critical, QStringLiteral("out of memory"));
        } catch (const std::exception &error) {
            showMessage(this, QMessageBox::Critical, QString::fromUtf8(error.what()));
        }
        // The run lets events through only at the start of each digit. Input queued after the last
        // of those must still meet the guard above, not start a run of its own once it is lifted.
        QCoreApplication::processEvents();
    }
    return again && !closeRequested_;
}

bool TForm1::warnAboutPaper(const digitprep::BatchRun &run, bool automatic)
{
    const QString finding = run.paperFinding();
    if (finding.isEmpty())
        return false;
    if (automatic) {
        showMessage(this, QMessageBox::Warning, finding);
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    finding
                        + QStringLiteral("; run again with an automatic threshold, or start the window "
                                         "as \"digitprep --ink-threshold auto\" to use one in every run"),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton *rerun = box.addButton(tr("Run again with automatic threshold"), QMessageBox::AcceptRole);
    // Return answers OK, as in every other box; the run again is a choice of its own.
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == rerun;
}

void TForm1::appendLog(const QString &line)
{
    ui.ListBox1->addItem(line);
}

void TForm1::showAndReact()
{
    // A new item is laid out on a timer and painted on a posted event; a bare processEvents()
    // would often leave the line unpainted until the digit's work is over.
    ui.ListBox1->doItemsLayout();
    ui.ListBox1->viewport()->repaint();
    QCoreApplication::processEvents();
}

void TForm1::reportMissing(const QString &message)
{
    showMessage(this, QMessageBox::NoIcon, message);
}

void TForm1::reportDataFileKept(const QString &message)
{
    showMessage(this, QMessageBox::Warning, message);
}

QString TForm1::imageDirectory()
{
    return ui.DirectoryEdit1->text();
}

bool TForm1::stopRequested()
{
    return closeRequested_;
}

void TForm1::digitSaved(int digit, const digitprep::DigitSample &sample)
{
    if (QListWidgetItem *line = digitLine(digit)) {
        line->setIcon(digitIcon(sample.grid));
        line->setToolTip(digitToolTip(sample.grid, sample.crop));
        line->setData(Qt::AccessibleDescriptionRole, digitPictureText(sample.grid, sample.crop));
    }
}

QListWidgetItem *TForm1::digitLine(int digit) const
{
    const QString text = digitprep::digitLogLine(digit);
    for (int row = ui.ListBox1->count() - 1; row >= 0; --row) {
        if (ui.ListBox1->item(row)->text() == text)
            return ui.ListBox1->item(row);
    }
    return nullptr;
}
