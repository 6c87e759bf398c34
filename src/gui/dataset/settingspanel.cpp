/*
 * Turns a form of run settings into command-line arguments and back. fill() resets the widgets and
 * sets them from parsed options; arguments() reads them out again as option strings, with the
 * sources at the end. Sources arrive from the dialogs, from drops or from fill(), and all pass
 * through addSource(), which stores kind and path in the list item. The widgets are the only store
 * of the settings, so an option added here needs its place in setDefaults(), fillOption() and
 * arguments() alike.
 */
#include "settingspanel.h"

#include "output/datafile.h"
#include "sample/cellgrid.h"
#include "sample/inkthreshold.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// Kind and path are kept as item data because the visible text is translated and uses native
// separators, so it could not be read back reliably.
constexpr int kKindRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

// The paper choices, in the order of the combo box.
enum Paper { kPureWhite, kAutomatic, kThreshold };
// The picture choices.
enum Pictures { kBeside, kNone, kInFolder };

QString kindWord(SettingsPanel::SourceKind kind)
{
    switch (kind) {
    case SettingsPanel::SourceKind::FolderList:
        return SettingsPanel::tr("Folder list");
    case SettingsPanel::SourceKind::ClassTree:
        return SettingsPanel::tr("Class tree");
    case SettingsPanel::SourceKind::Folder:
        break;
    }
    return SettingsPanel::tr("Folder");
}

// An empty field adds nothing, which leaves the option out altogether. Option and value are joined
// into one argument, as in "--group=abc", so a value with spaces or a leading dash stays with its
// option.
void addIfGiven(QStringList &arguments, const char *option, const QLineEdit *field)
{
    if (!field->text().isEmpty())
        arguments << QLatin1String(option) + QLatin1Char('=') + field->text();
}

} // namespace

SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent)
{
    // Without this the widget gets no drag or drop events, and dragEnterEvent() and dropEvent()
    // would not be called.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildSources());
    layout->addWidget(buildReading());
    layout->addWidget(buildOutputs());
    layout->addStretch();
    // Must follow the three builders, since it writes to widgets that they create.
    setDefaults();
}

QWidget *SettingsPanel::buildSources()
{
    auto *box = new QGroupBox(tr("Sources"), this);
    auto *layout = new QVBoxLayout(box);
    sources_ = new QListWidget(box);
    sources_->setObjectName(QStringLiteral("sources"));
    sources_->setAccessibleName(tr("Sources"));
    sources_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sources_->setToolTip(tr("Image folders (0.bmp to 9.bmp), folder lists and class trees (ROOT/0 to "
                            "ROOT/9), run in this order; drop folders here"));
    layout->addWidget(sources_);
    auto *buttons = new QHBoxLayout;
    // The reference captures are fine because the lambda is called only within this function; the
    // connection itself holds just the panel and the member pointer.
    const auto addButton = [&](const QString &text, const QString &name, void (SettingsPanel::*pick)()) {
        auto *button = new QPushButton(text, box);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, pick);
        buttons->addWidget(button);
    };
    addButton(tr("&Folder..."), QStringLiteral("addFolder"), &SettingsPanel::pickFolder);
    addButton(tr("&Class tree..."), QStringLiteral("addClassTree"), &SettingsPanel::pickClassTree);
    addButton(tr("&List file..."), QStringLiteral("addFolderList"), &SettingsPanel::pickFolderList);
    addButton(tr("Remo&ve"), QStringLiteral("removeSources"), &SettingsPanel::removeSelectedSources);
    layout->addLayout(buttons);
    return box;
}

QWidget *SettingsPanel::buildReading()
{
    auto *box = new QGroupBox(tr("Reading and shape"), this);
    auto *form = new QFormLayout(box);
    inputSuffix_ = new QComboBox(box);
    inputSuffix_->setObjectName(QStringLiteral("inputSuffix"));
    inputSuffix_->setEditable(true);
    inputSuffix_->addItems({QString(), QStringLiteral("any"), QStringLiteral(".bmp"), QStringLiteral(".png"),
                            QStringLiteral(".jpg,.jpeg"), QStringLiteral(".tif,.tiff")});
    inputSuffix_->lineEdit()->setPlaceholderText(tr(".bmp in folders, any in class trees"));
    inputSuffix_->setToolTip(tr("The input suffixes, first found first read: .bmp,.png, or any"));
    form->addRow(tr("&Input files:"), inputSuffix_);

    auto *paperRow = new QHBoxLayout;
    paper_ = new QComboBox(box);
    paper_->setObjectName(QStringLiteral("paper"));
    paper_->addItems({tr("Pure white"), tr("Automatic (per bitmap)"), tr("Threshold")});
    inkThreshold_ = new QSpinBox(box);
    inkThreshold_->setObjectName(QStringLiteral("inkThreshold"));
    inkThreshold_->setAccessibleName(tr("Ink threshold"));
    // The spin box also holds values set from code to this range, so a remembered 300 would become
    // 255.
    inkThreshold_->setRange(1, 255);
    paperRow->addWidget(paper_, 1);
    paperRow->addWidget(inkThreshold_);
    form->addRow(tr("&Paper:"), paperRow);
    // A row whose field is a layout gets no buddy of its own, so the label is tied to the combo
    // box by hand; otherwise its Alt shortcut would have nothing to focus.
    static_cast<QLabel *>(form->labelForField(paperRow))->setBuddy(paper_);
    connect(paper_, &QComboBox::currentIndexChanged, this,
            [this](int paper) { inkThreshold_->setEnabled(paper == kThreshold); });

    grid_ = new QSpinBox(box);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setRange(digitprep::kMinGridCells, digitprep::kMaxGridCells);
    grid_->setSuffix(tr(" cells across"));
    form->addRow(tr("&Grid:"), grid_);
    grey_ = new QCheckBox(tr("G&rey cells (the share of ink)"), box);
    grey_->setObjectName(QStringLiteral("grey"));
    form->addRow(grey_);
    normalise_ = new QCheckBox(tr("&Normalise (deskew, scale, centre)"), box);
    normalise_->setObjectName(QStringLiteral("normalise"));
    form->addRow(normalise_);
    group_ = new QLineEdit(box);
    group_->setObjectName(QStringLiteral("group"));
    group_->setPlaceholderText(tr("the folder's last name"));
    group_->setToolTip(tr("A regular expression whose first capture group names a sample's group (a "
                          "writer), matched against its path"));
    form->addRow(tr("Gro&up pattern:"), group_);
    testShare_ = new QLineEdit(box);
    testShare_->setObjectName(QStringLiteral("testShare"));
    testShare_->setPlaceholderText(tr("none"));
    testShare_->setToolTip(tr("The percentage of the groups held out into the test file (0 to 100)"));
    form->addRow(tr("&Held-out share (%):"), testShare_);
    keepGoing_ = new QCheckBox(tr("&Keep going past a bitmap that cannot be read"), box);
    keepGoing_->setObjectName(QStringLiteral("keepGoing"));
    form->addRow(keepGoing_);
    jobs_ = new QSpinBox(box);
    jobs_->setObjectName(QStringLiteral("jobs"));
    jobs_->setRange(0, 1024);
    // The special text stands in for the lowest value, 0, for which arguments() leaves --jobs out.
    jobs_->setSpecialValueText(tr("as many as help"));
    form->addRow(tr("&Threads:"), jobs_);
    return box;
}

// Builds a line edit with a browse button beside it and returns the edit, which the caller keeps.
// folder chooses between a folder dialog and a save dialog. The edit reports changed() for typed,
// chosen and programmatic text alike, so setDefaults() and fill() can raise it several times.
QLineEdit *SettingsPanel::addPathRow(QFormLayout *form, const QString &label, const QString &name,
                                     bool folder)
{
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit(form->parentWidget());
    field->setObjectName(name);
    field->setClearButtonEnabled(true);
    auto *browse = new QToolButton(form->parentWidget());
    browse->setText(QStringLiteral("..."));
    // The button shows only dots, so its spoken name comes from the label without its shortcut and
    // colon marks: "&Data file:" gives "Choose Data file".
    browse->setAccessibleName(
        tr("Choose %1").arg(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':'))));
    // field and folder are captured by value because the lambda outlives this call.
    connect(browse, &QToolButton::clicked, this, [this, field, folder] {
        const QString chosen = folder ? QFileDialog::getExistingDirectory(this, QString(), field->text())
                                      : QFileDialog::getSaveFileName(this, QString(), field->text());
        // A cancelled dialog returns an empty string, which must not wipe the path already there.
        if (!chosen.isEmpty())
            field->setText(chosen);
    });
    connect(field, &QLineEdit::textChanged, this, &SettingsPanel::changed);
    row->addWidget(field, 1);
    row->addWidget(browse);
    form->addRow(label, row);
    // As with the paper row, the field sits in a layout, so the label needs its buddy set for the
    // shortcut to work.
    static_cast<QLabel *>(form->labelForField(row))->setBuddy(field);
    return field;
}

QWidget *SettingsPanel::buildOutputs()
{
    auto *box = new QGroupBox(tr("Outputs"), this);
    auto *form = new QFormLayout(box);
    dataFile_ = addPathRow(form, tr("&Data file:"), QStringLiteral("dataFile"), false);
    testOutput_ = addPathRow(form, tr("&Test file:"), QStringLiteral("testOutput"), false);
    pictures_ = new QComboBox(box);
    pictures_->setObjectName(QStringLiteral("pictures"));
    pictures_->addItems({tr("Beside the inputs"), tr("None"), tr("In a folder")});
    form->addRow(tr("P&ictures:"), pictures_);
    picturesFolder_ = addPathRow(form, tr("Pictures &folder:"), QStringLiteral("picturesFolder"), true);
    connect(pictures_, &QComboBox::currentIndexChanged, this, &SettingsPanel::showPicturesFolder);
    manifest_ = addPathRow(form, tr("&Manifest (CSV):"), QStringLiteral("manifest"), false);
    npy_ = addPathRow(form, tr("N&umPy prefix:"), QStringLiteral("npy"), false);
    sheet_ = addPathRow(form, tr("&Sheet (PNG):"), QStringLiteral("sheet"), false);
    report_ = addPathRow(form, tr("R&eport (HTML):"), QStringLiteral("report"), false);
    flags_ = new QCheckBox(tr("F&lag the samples (blank, full, edges, tiny, copies, suspects)"), box);
    flags_->setObjectName(QStringLiteral("flags"));
    form->addRow(flags_);
    return box;
}

// Only the enabled state changes. The text stays, so a path comes back into use when the folder
// choice is picked again; arguments() reads it for that choice alone.
void SettingsPanel::showPicturesFolder()
{
    picturesFolder_->setEnabled(pictures_->currentIndex() == kInFolder);
}

// Puts every setting back to its starting value. Apart from the data file's name, these are the
// values for which arguments() adds no option, so a default changed here must be changed in its
// test there too.
void SettingsPanel::setDefaults()
{
    sources_->clear();
    inputSuffix_->setCurrentIndex(0);
    inputSuffix_->setEditText(QString());
    paper_->setCurrentIndex(kPureWhite);
    inkThreshold_->setValue(digitprep::kNotWhiteThreshold);
    // Set directly because currentIndexChanged fires only on a real change: on a new panel the
    // combo box already stands at the first choice, and the connected lambda would not run.
    inkThreshold_->setEnabled(false);
    grid_->setValue(digitprep::kGridSize);
    grey_->setChecked(false);
    normalise_->setChecked(false);
    keepGoing_->setChecked(false);
    jobs_->setValue(0);
    dataFile_->setText(digitprep::kDataFileName);
    pictures_->setCurrentIndex(kBeside);
    for (QLineEdit *field :
         {group_, testShare_, testOutput_, picturesFolder_, manifest_, npy_, sheet_, report_})
        field->clear();
    flags_->setChecked(false);
    // Called directly for the same reason as the threshold above: choosing the index already
    // current sends no signal.
    showPicturesFolder();
}

void SettingsPanel::addSource(SourceKind kind, const QString &path)
{
    // Giving the list as parent appends the item and makes the list its owner.
    auto *item =
        new QListWidgetItem(QStringLiteral("%1: %2").arg(kindWord(kind), QDir::toNativeSeparators(path)),
                            sources_);
    // Both roles are set before changed() goes out, so a receiver that calls arguments() at once
    // finds a complete item.
    item->setData(kKindRole, int(kind));
    item->setData(kPathRole, path);
    Q_EMIT changed();
}

// Starts from the defaults so that nothing of the earlier settings survives where options is
// silent. Sources go in first, in their given order, then the named options in theirs, so the
// later of two values for one setting wins.
void SettingsPanel::fill(const Options &options)
{
    setDefaults();
    for (const Options::FolderSource &source : options.folders)
        addSource(source.isClassRoot ? SourceKind::ClassTree
                  : source.isList    ? SourceKind::FolderList
                                     : SourceKind::Folder,
                  source.name);
    for (const Options::Given &given : options.given)
        fillOption(given.name, given.value);
    // Many of the widgets set by fillOption() do not report changed() themselves, so it is sent
    // once more when everything is in place.
    Q_EMIT changed();
}

// Sets the widget that belongs to one option, its name without the leading dashes. A name that
// matches nothing here is passed over without a word. The numeric options use toInt(), which gives
// 0 for text that is no number, and the spin box then moves that into its range.
void SettingsPanel::fillOption(const QString &name, const QString &value)
{
    const auto is = [&name](const char *option) { return name == QLatin1String(option); };
    if (is("input-suffix")) {
        inputSuffix_->setEditText(value);
    } else if (is("ink-threshold")) {
        const bool automatic = value == QLatin1String("auto");
        // "auto" selects the automatic choice and leaves the spin box alone; "200" selects the
        // threshold choice and puts 200 in the box.
        paper_->setCurrentIndex(automatic ? kAutomatic : kThreshold);
        if (!automatic)
            inkThreshold_->setValue(value.toInt());
    } else if (is("grid")) {
        grid_->setValue(value.toInt());
    } else if (is("jobs")) {
        jobs_->setValue(value.toInt());
    } else if (is("pictures-to")) {
        // The choice is switched along with the path, because arguments() looks at the combo box
        // first and would ignore a path on its own.
        pictures_->setCurrentIndex(kInFolder);
        picturesFolder_->setText(value);
    } else if (is("no-pictures")) {
        pictures_->setCurrentIndex(kNone);
    } else {
        const std::pair<const char *, QLineEdit *> fields[] =
            {{"output", dataFile_},      {"manifest", manifest_},     {"npy", npy_},
             {"sheet", sheet_},          {"report", report_},         {"group", group_},
             {"test-share", testShare_}, {"test-output", testOutput_}};
        for (const auto &[option, field] : fields)
            if (is(option))
                field->setText(value);
        const std::pair<const char *, QCheckBox *> boxes[] = {{"grey", grey_},
                                                              {"normalise", normalise_},
                                                              {"keep-going", keepGoing_},
                                                              {"flags", flags_}};
        // The option's presence is what counts and its value is not looked at. Boxes are only ever
        // ticked here, so they rely on fill() having cleared them through setDefaults().
        for (const auto &[option, box] : boxes)
            if (is(option))
                box->setChecked(true);
    }
}

// The reverse of fill(): what is written here is spelt with the names that fillOption() knows.
// Settings at their default are mostly left out, so a grid of 16 adds nothing while 20 adds
// "--grid=20". The data file's name is the exception, given whenever its field holds text.
QStringList SettingsPanel::arguments() const
{
    QStringList arguments;
    if (!inputSuffix_->currentText().isEmpty())
        arguments << QStringLiteral("--input-suffix=") + inputSuffix_->currentText();
    // Pure white has no branch, since it is expressed by the absence of --ink-threshold.
    if (paper_->currentIndex() == kAutomatic)
        arguments << QStringLiteral("--ink-threshold=auto");
    else if (paper_->currentIndex() == kThreshold)
        arguments << QStringLiteral("--ink-threshold=%1").arg(inkThreshold_->value());
    if (grid_->value() != digitprep::kGridSize)
        arguments << QStringLiteral("--grid=%1").arg(grid_->value());
    const std::pair<const char *, const QCheckBox *> boxes[] = {{"--grey", grey_},
                                                                {"--normalise", normalise_},
                                                                {"--keep-going", keepGoing_},
                                                                {"--flags", flags_}};
    for (const auto &[option, box] : boxes)
        if (box->isChecked())
            arguments << QLatin1String(option);
    if (jobs_->value() > 0)
        arguments << QStringLiteral("--jobs=%1").arg(jobs_->value());
    addIfGiven(arguments, "--group", group_);
    addIfGiven(arguments, "--test-share", testShare_);
    addIfGiven(arguments, "--output", dataFile_);
    addIfGiven(arguments, "--test-output", testOutput_);
    // Unlike the other paths, the pictures folder is passed even when empty, so that choice is not
    // silently turned into the one for beside the inputs, which adds no option.
    if (pictures_->currentIndex() == kNone)
        arguments << QStringLiteral("--no-pictures");
    else if (pictures_->currentIndex() == kInFolder)
        arguments << QStringLiteral("--pictures-to=") + picturesFolder_->text();
    addIfGiven(arguments, "--manifest", manifest_);
    addIfGiven(arguments, "--npy", npy_);
    addIfGiven(arguments, "--sheet", sheet_);
    addIfGiven(arguments, "--report", report_);
    // Has to come last: appendSources() may add "--", after which no option can follow.
    appendSources(arguments);
    return arguments;
}

void SettingsPanel::appendSources(QStringList &arguments) const
{
    // A folder whose name starts with '-' follows "--", which only folders may follow: such a
    // folder before a list or a tree is given as "./NAME" instead, the same folder.
    int plainFrom = sources_->count();
    // Walks back from the end to the first row of the closing stretch of plain folders. With the
    // folder "-a", a tree "t" and the folders "-b" and "c", plainFrom stops at 2 and the result is
    // "./-a", "--class-folders=t", "--", "-b", "c".
    while (plainFrom > 0
           && SourceKind(sources_->item(plainFrom - 1)->data(kKindRole).toInt()) == SourceKind::Folder)
        --plainFrom;
    bool ended = false;
    for (int row = 0; row < sources_->count(); ++row) {
        const QListWidgetItem *item = sources_->item(row);
        const QString path = item->data(kPathRole).toString();
        switch (SourceKind(item->data(kKindRole).toInt())) {
        case SourceKind::Folder:
            // The exchange stands last so that it runs only for a dashed folder in the closing
            // stretch. It sets ended the first time and returns true afterwards, so "--" is added
            // once.
            if (path.startsWith(QLatin1Char('-')) && row >= plainFrom && !std::exchange(ended, true))
                arguments << QStringLiteral("--");
            // Once "--" is out a dashed name can stand as it is; before that it takes the "./"
            // prefix to keep it from being read as an option.
            arguments << (path.startsWith(QLatin1Char('-')) && !ended ? QStringLiteral("./") + path : path);
            break;
        case SourceKind::FolderList:
            arguments << QStringLiteral("--folders-from=") + path;
            break;
        case SourceKind::ClassTree:
            arguments << QStringLiteral("--class-folders=") + path;
            break;
        }
    }
}

QString SettingsPanel::dataFile() const
{
    // An emptied field leaves --output out of arguments(), so callers get the default name here
    // and not an empty path.
    return dataFile_->text().isEmpty() ? digitprep::kDataFileName : dataFile_->text();
}

void SettingsPanel::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Add an image folder"));
    if (!folder.isEmpty())
        addSource(SourceKind::Folder, folder);
}

void SettingsPanel::pickClassTree()
{
    const QString root = QFileDialog::getExistingDirectory(this, tr("Add a class tree (its folders 0 to 9)"));
    if (!root.isEmpty())
        addSource(SourceKind::ClassTree, root);
}

void SettingsPanel::pickFolderList()
{
    const QString list = QFileDialog::getOpenFileName(this, tr("Add a folder list (one folder a line)"));
    if (!list.isEmpty())
        addSource(SourceKind::FolderList, list);
}

void SettingsPanel::removeSelectedSources()
{
    // Deleting a list item also takes it out of its list. selectedItems() returns a separate list
    // of pointers, so the deletions do not disturb the loop over it.
    qDeleteAll(sources_->selectedItems());
    Q_EMIT changed();
}

// Adds a source for each local file or folder dropped and returns whether there was at least one.
// Directories become plain folders and anything else becomes a folder list; a class tree is not
// recognised by its contents, so it has to be added with its own button.
bool SettingsPanel::takeDrop(const QMimeData *data)
{
    bool any = false;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        addSource(QFileInfo(path).isDir() ? SourceKind::Folder : SourceKind::FolderList, path);
        any = true;
    }
    return any;
}

void SettingsPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the presence of URLs is checked at this stage; whether they are local is settled by
    // takeDrop() when the drop comes.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void SettingsPanel::dropEvent(QDropEvent *event)
{
    // A drop with no local path in it adds nothing and is not accepted, so the drag's source is
    // not told that it was taken.
    if (takeDrop(event->mimeData()))
        event->acceptProposedAction();
}
