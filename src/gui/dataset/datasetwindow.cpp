/*
 * Lets the user set up a data-set run, start or stop it, and browse its samples while they come
 * in. Starting turns the panel's settings into command-line arguments, parses them and hands the
 * options to a run on its own thread. A timer then moves new samples and problems into the model
 * and the list, until the thread's finished signal leads to a last collection and the summary.
 * Whether run_ is set decides what the run button, the Return key and closing the window do.
 * Arguments and geometry are remembered between sessions.
 */
#include "datasetwindow.h"

#include "datasetrun.h"
#include "sampledelegate.h"
#include "sampledetail.h"
#include "samplemodel.h"
#include "settingspanel.h"

#include "output/flagcolours.h"
#include "plan/sampledigits.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How often the window takes up what the run found: often enough for the view to fill as it
// goes, seldom enough that a fast run is not slowed by the window.
constexpr int kPollMilliseconds = 100;
constexpr QSize kMinimumSize(720, 480);
const QString kArgumentsKey = QStringLiteral("arguments");
const QString kGeometryKey = QStringLiteral("geometry");

// "about 12 s", "about 3 min 5 s", "about 2 h 10 min".
QString timeText(qint64 milliseconds)
{
    // Rounded up, so that 1 ms left still reads as 1 s and not as 0 s.
    const qint64 seconds = (milliseconds + 999) / 1000;
    if (seconds < 60)
        return DataSetWindow::tr("about %1 s").arg(seconds);
    if (seconds < 3600)
        return DataSetWindow::tr("about %1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // 7,800 s gives 7800 / 3600 = 2 h, and 7800 / 60 = 130 minutes, of which 130 % 60 = 10 are
    // past the full hours.
    return DataSetWindow::tr("about %1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60);
}

QPixmap swatch(int flag)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(QColor::fromRgb(digitprep::flagColour(flag)));
    return pixmap;
}

// The options to open on: those given, else those remembered, else the sample digits alone.
Options startingOptions(const Options &given)
{
    if (!given.given.isEmpty() || !given.folders.isEmpty())
        return given;
    const QSettings remembered(DataSetWindow::rememberedSettingsPath(), QSettings::IniFormat);
    if (remembered.contains(kArgumentsKey)) {
        // The remembered arguments pass through the same parser as a command line. If they no
        // longer give a run, they are dropped and the defaults below serve.
        const Options options = parseArguments(remembered.value(kArgumentsKey).toStringList());
        if (options.action == Options::Action::Run)
            return options;
    }
    Options defaults;
    defaults.folders.append({digitprep::defaultImageDirectory(), false, false});
    return defaults;
}

} // namespace

QString DataSetWindow::rememberedSettingsPath()
{
    // The generic location carries no application name, so the path stays the same whatever the
    // running program calls itself.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/digitprep/data-set.conf");
}

DataSetWindow::DataSetWindow(const Options &options, QWidget *parent) : QWidget(parent)
{
    setMinimumSize(kMinimumSize);
    settings_ = new SettingsPanel(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(settings_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(settings_->sizeHint().width() + 24);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(scroll);
    splitter->addWidget(buildResults());
    // Width gained by enlarging the window goes to the results, while the settings keep theirs.
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildRunBar());
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMilliseconds);
    connect(poll_, &QTimer::timeout, this, &DataSetWindow::takeWhatCameIn);
    connect(settings_, &SettingsPanel::changed, this, &DataSetWindow::updateTitle);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &DataSetWindow::runOrStop);
    // The slider holds its value within its range, so stepping past either end changes nothing.
    connect(new QShortcut(QKeySequence::ZoomIn, this), &QShortcut::activated, this,
            [this] { zoom_->setValue(zoom_->value() + 1); });
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this,
            [this] { zoom_->setValue(zoom_->value() - 1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this,
            &QWidget::close);
    settings_->fill(startingOptions(options));
    const QSettings remembered(rememberedSettingsPath(), QSettings::IniFormat);
    // With nothing remembered the byte array is empty and restoreGeometry() returns false, which
    // gives a first window its default size.
    if (!restoreGeometry(remembered.value(kGeometryKey).toByteArray()))
        resize(1100, 760);
    updateTitle();
    runButton_->setFocus();
}

// Destroying run_ needs the full DataSetRun type, which is included here. A run still under way is
// asked to stop and waited for by its own destructor.
DataSetWindow::~DataSetWindow() = default;

QWidget *DataSetWindow::buildResults()
{
    auto *results = new QWidget(this);
    auto *layout = new QVBoxLayout(results);
    layout->setContentsMargins(0, 0, 0, 0);
    // The filters come first because they create zoom_, whose value is read at the end of this
    // function.
    layout->addWidget(buildFilters());
    model_ = new SampleModel(this);
    delegate_ = new SampleDelegate(this);
    view_ = new QListView(results);
    view_->setObjectName(QStringLiteral("samples"));
    view_->setAccessibleName(tr("Samples"));
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // One size for every sample, laid out in rows: the view then finds the samples in view by
    // arithmetic, however many there are.
    view_->setUniformItemSizes(true);
    view_->setFlow(QListView::LeftToRight);
    view_->setWrapping(true);
    view_->setResizeMode(QListView::Adjust);
    // Items are laid out a batch at a time with events handled in between, so a large set does not
    // freeze the window.
    view_->setLayoutMode(QListView::Batched);
    view_->setBatchSize(4096);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(view_, 1);
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the wrong object.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataSetWindow::showCurrent);
    detail_ = new SampleDetail(results);
    layout->addWidget(detail_);
    // A reset (a new run, a filter, the flags of the whole set) leaves no sample current, and the
    // one shown may no longer carry the flags it did.
    connect(model_, &QAbstractItemModel::modelReset, detail_, &SampleDetail::clear);
    problems_ = new QListWidget(results);
    problems_->setObjectName(QStringLiteral("problems"));
    problems_->setAccessibleName(tr("Problems"));
    problems_->setMaximumHeight(96);
    problems_->hide();
    layout->addWidget(problems_);
    // The slider got its starting value before its signal was connected, so the first zoom has to
    // be applied by hand, now that the view and delegate exist.
    setZoom(zoom_->value());
    return results;
}

QWidget *DataSetWindow::buildFilters()
{
    // The flags' boxes in two rows, so that each keeps its count in view at any width.
    auto *bar = new QWidget(this);
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *boxes = new QGridLayout;
    auto *zoomRow = new QHBoxLayout;
    rows->addLayout(boxes);
    rows->addLayout(zoomRow);
    boxes->addWidget(new QLabel(tr("Show only:"), bar), 0, 0);
    constexpr int kBoxesARow = 4;
    for (int flag = 0; flag < digitprep::qualityflag::kCount; ++flag) {
        auto *box = new QCheckBox(QLatin1String(digitprep::qualityflag::word(flag)), bar);
        box->setObjectName(QStringLiteral("filter-") + QLatin1String(digitprep::qualityflag::word(flag)));
        box->setIcon(swatch(flag));
        connect(box, &QCheckBox::toggled, this, &DataSetWindow::applyFilter);
        // A box's position in filters_ is its flag's number; applyFilter() and showProgress() both
        // count on that.
        filters_.append(box);
        // Column 0 is left to the label. Flag 5, for example, goes to row 5 / 4 = 1 and column 1 +
        // 5 % 4 = 2.
        boxes->addWidget(box, flag / kBoxesARow, 1 + flag % kBoxesARow);
    }
    // The empty column after the last box takes up the spare width, which keeps the boxes together
    // on the left.
    boxes->setColumnStretch(kBoxesARow + 1, 1);
    auto *zoomLabel = new QLabel(tr("&Zoom:"), bar);
    zoom_ = new QSlider(Qt::Horizontal, bar);
    zoom_->setObjectName(QStringLiteral("zoom"));
    zoom_->setRange(1, SampleDelegate::kMostZoom);
    zoom_->setValue(3);
    zoom_->setMaximumWidth(200);
    zoomLabel->setBuddy(zoom_);
    // Connected only after setValue(3): setZoom() uses the delegate and the view, and
    // buildResults() creates those after this function has returned.
    connect(zoom_, &QSlider::valueChanged, this, &DataSetWindow::setZoom);
    shown_ = new QLabel(bar);
    shown_->setObjectName(QStringLiteral("shown"));
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoom_);
    zoomRow->addStretch();
    zoomRow->addWidget(shown_);
    return bar;
}

QWidget *DataSetWindow::buildRunBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show the moving busy
    // indicator.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    progress_->setFormat(QString());
    summary_ = new QLabel(bar);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openDataFolder_ = new QPushButton(tr("Open the data file's f&older"), bar);
    openDataFolder_->setObjectName(QStringLiteral("openDataFolder"));
    openDataFolder_->setAutoDefault(false);
    openDataFolder_->setEnabled(false);
    connect(openDataFolder_, &QPushButton::clicked, this,
            [this] { openFolder(QFileInfo(runDataFile_).absolutePath()); });
    runButton_ = new QPushButton(tr("&Run"), bar);
    runButton_->setObjectName(QStringLiteral("run"));
    runButton_->setDefault(true);
    connect(runButton_, &QPushButton::clicked, this, &DataSetWindow::runOrStop);
    layout->addWidget(progress_, 2);
    layout->addWidget(summary_, 3);
    layout->addWidget(openDataFolder_);
    layout->addWidget(runButton_);
    return bar;
}

void DataSetWindow::setZoom(int zoom)
{
    // The delegate must have the new zoom before its size hint is asked for below.
    delegate_->setZoom(zoom);
    // With a grid size the view lays the samples out afresh at the new size.
    view_->setGridSize(delegate_->sizeHint({}, {}));
}

void DataSetWindow::updateTitle()
{
    setWindowTitle(tr("%1 - digitprep data set").arg(QFileInfo(settings_->dataFile()).fileName()));
}

void DataSetWindow::runOrStop()
{
    if (run_) {
        run_->requestStop();
        // The button stays disabled until finishRun() enables it again. The Return shortcut can
        // still get here, but a repeated request only sets the same flag once more.
        runButton_->setEnabled(false);
        summary_->setText(tr("Stopping after the current bitmap..."));
        return;
    }
    start();
}

void DataSetWindow::start()
{
    // Both refusals below return before anything is cleared, so the results of the previous run
    // stay on view.
    const Options options = parseArguments(settings_->arguments());
    if (options.action != Options::Action::Run) {
        summary_->setText(tr("Cannot run: %1").arg(options.problem));
        return;
    }
    if (options.folders.isEmpty()) {
        summary_->setText(tr("Cannot run: add an image folder, a folder list or a class tree first."));
        return;
    }
    // Saved before the run begins, so the settings are kept even if the program does not live to
    // see its end.
    remember();
    model_->clear();
    problems_->clear();
    problems_->hide();
    openDataFolder_->setEnabled(false);
    // Kept apart from the panel, which can be edited again after the run: the summary and the
    // folder button must go on naming the file that this run wrote.
    runDataFile_ = options.settings.dataFile;
    run_ = std::make_unique<DataSetRun>(options);
    // Connected before start(), so that even a run that ends at once is noticed. The queued
    // connection has finishRun() called from the window's event loop, where widgets may be
    // touched.
    connect(run_.get(), &QThread::finished, this, &DataSetWindow::finishRun, Qt::QueuedConnection);
    settings_->setEnabled(false);
    runButton_->setText(tr("&Stop"));
    summary_->setText(tr("Running..."));
    // Shows the busy indicator until planning has given a total and showProgress() sets a real
    // range.
    progress_->setRange(0, 0);
    elapsed_.start();
    run_->start();
    // Short of memory or of threads, the thread may not start at all, and would then never end.
    if (!run_->isRunning() && !run_->isFinished()) {
        // No finished signal will come to lead to finishRun(), so the window is put back to idle
        // here.
        run_.reset();
        settings_->setEnabled(true);
        runButton_->setText(tr("&Run"));
        progress_->setRange(0, 1);
        summary_->setText(tr("Cannot run: no thread could be started for the run (out of memory?)"));
        return;
    }
    poll_->start();
}

void DataSetWindow::takeWhatCameIn()
{
    if (!run_)
        return;
    std::vector<SampleEntry> samples;
    QStringList problems;
    if (model_->samples() == 0 && run_->total() > 0)
        model_->setList(run_->list());
    // Both containers go in empty and come back with just what was found since the last tick.
    run_->take(samples, problems);
    model_->append(samples);
    problems_->addItems(problems);
    problems_->setVisible(problems_->count() > 0);
    showProgress();
}

void DataSetWindow::showProgress()
{
    shown_->setText(tr("%1 of %2 samples shown").arg(model_->rowCount()).arg(model_->samples()));
    for (int flag = 0; flag < filters_.size(); ++flag)
        filters_[flag]->setText(QStringLiteral("%1 (%2)")
                                    .arg(QLatin1String(digitprep::qualityflag::word(flag)))
                                    .arg(model_->flagged(flag)));
    // The counts above are refreshed even without a run, as when a filter changes afterwards.
    // Before the plan has given a total, the bar keeps its busy indicator.
    if (!run_ || run_->total() == 0)
        return;
    const qint64 total = run_->total();
    const qint64 done = std::min(run_->done(), total);
    // A bar counts in int; past that the count is scaled.
    const qint64 scale = total / std::numeric_limits<int>::max() + 1;
    // For 5,000,000,000 bitmaps the scale is 5,000,000,000 / 2,147,483,647 + 1 = 3, and the range
    // ends at 1,666,666,666, which fits an int. Totals below the int limit have scale 1 and are
    // shown exactly.
    progress_->setRange(0, int(total / scale));
    progress_->setValue(int(done / scale));
    QString text = tr("%1 of %2 bitmaps").arg(done).arg(total);
    // Assumes that the rest goes at the average pace so far: 200 of 1,000 bitmaps in 10 s leave
    // 10,000 * 800 / 200 = 40,000 ms, "about 40 s". Planning time is included, since the clock
    // starts before the thread does. Requiring done > 0 avoids a division by zero.
    if (done > 0 && done < total)
        text += QStringLiteral(", ")
                + tr("%1 left").arg(timeText(elapsed_.elapsed() * (total - done) / done));
    progress_->setFormat(text);
}

void DataSetWindow::finishRun()
{
    if (!run_ || !run_->isFinished())
        return;
    poll_->stop();
    // Fetches what came in after the last tick. It has to happen while run_ is still set, since
    // takeWhatCameIn() does nothing without it.
    takeWhatCameIn();
    // A copy, because run_ is destroyed below while the summary still needs these values.
    const DataSetRun::Ending ending = run_->ending();
    // Applied after the last samples are in the model, so that the audit's flags can reach them
    // too. With no audit the samples keep the flags they came with.
    if (!ending.auditedFlags.empty())
        model_->takeFlags(ending.auditedFlags);
    showProgress();
    run_.reset();
    QStringList lines;
    const QString path = QDir::toNativeSeparators(QFileInfo(runDataFile_).absoluteFilePath());
    // arg() replaces the lowest-numbered marker left, so the path lands in %2 in both forms,
    // although the singular has no %1.
    const QString written = (ending.written == 1 ? tr("1 sample written to %2")
                                                 : tr("%1 samples written to %2").arg(ending.written))
                                .arg(path);
    switch (ending.kind) {
    case DataSetRun::Ending::Kind::Finished:
        lines << written;
        break;
    case DataSetRun::Ending::Kind::Stopped:
        lines << tr("Stopped: %1, each line whole").arg(written);
        break;
    case DataSetRun::Ending::Kind::Failed:
        lines << tr("The run ended: %1").arg(ending.problem);
        // A failure midway can leave samples already written, and these are reported as well; a
        // refused plan or lock has none.
        if (ending.written > 0)
            lines << written;
        break;
    }
    if (ending.missing + ending.failed + ending.skipped > 0)
        lines << tr("%1 missing, %2 failed, %3 passed over")
                     .arg(ending.missing)
                     .arg(ending.failed)
                     .arg(ending.skipped);
    if (!ending.paperFinding.isEmpty())
        lines << ending.paperFinding + tr(" (try Paper: Automatic)");
    lines += ending.notes;
    summary_->setText(lines.join(QLatin1Char('\n')));
    // A run that failed early may have left no file, so the button depends on what is on disk now.
    openDataFolder_->setEnabled(QFileInfo::exists(runDataFile_));
    settings_->setEnabled(true);
    runButton_->setEnabled(true);
    runButton_->setText(tr("&Run"));
    Q_EMIT runEnded();
    // Set by closeEvent() when it had to hold the window open for a run. As run_ is now empty,
    // this second attempt goes through.
    if (closeWhenStopped_)
        close();
}

void DataSetWindow::applyFilter()
{
    std::uint8_t mask = 0;
    for (int flag = 0; flag < filters_.size(); ++flag)
        if (filters_[flag]->isChecked())
            mask |= std::uint8_t(1u << flag);
    model_->setFilter(mask);
    showProgress();
}

void DataSetWindow::showCurrent()
{
    // The current index is invalid when no sample is selected, and the detail is then emptied
    // instead of asking the model for a row that does not exist.
    const QModelIndex current = view_->currentIndex();
    if (current.isValid())
        detail_->showSample(model_->item(current.row()), model_->entry(current.row()));
    else
        detail_->clear();
}

void DataSetWindow::remember() const
{
    QSettings remembered(rememberedSettingsPath(), QSettings::IniFormat);
    // Stored as the panel gives them, without a check; startingOptions() does the checking when
    // they are read back.
    remembered.setValue(kArgumentsKey, settings_->arguments());
    remembered.setValue(kGeometryKey, saveGeometry());
}

void DataSetWindow::closeEvent(QCloseEvent *event)
{
    // The run is stopped, not left: its lines stay whole and its lock is let go before the
    // window goes.
    if (run_) {
        // Set before the stop request so that finishRun() knows to close the window. Ignoring the
        // event keeps the window, and with it the run object, in place until then.
        closeWhenStopped_ = true;
        runOrStop();
        event->ignore();
        return;
    }
    remember();
    QWidget::closeEvent(event);
}
