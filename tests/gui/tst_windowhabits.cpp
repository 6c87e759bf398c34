/*
 * Drives the real TForm1 window through Qt Test events and checks what a desktop user would see.
 * Before each test, init() builds a fresh workspace folder and a window, then finds the log, the
 * directory field and the button by object name; cleanup() takes them down again. Tests that
 * depend on focus first call showActive(). Whatever opens a box, a picker or a menu blocks in a
 * nested event loop, so those tests arm a timer beforehand and let it answer from inside that
 * loop. Table-driven tests read rows from the matching _data() function.
 */
#include "directoryedit.h"
#include "guitest.h"
#include "logmenu.h"
#include "main.h"
#include "nosettings.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <unistd.h>

// What the window does for a desktop user beyond its stored form: the keyboard, folders dropped
// or pasted, the words a screen reader gets, its smallest size, the log's menu, and no settings.
class TestWindowHabits : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application object. The platform plugin is
    // loaded during that construction, so a choice made in init() would come too late.
    static void initMain()
    {
        guitest::selectPlatform();
        keepNoSettings();
    }

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every test function and every data row, so no row
    // sees the text, log lines or selection left by the one before.
    void init();
    void cleanup();

    void returnBegins_data();
    void returnBegins();
    void pickerShortcuts_data();
    void pickerShortcuts();
    void ctrlQCloses();
    void dropFillsTheField_data();
    void dropFillsTheField();
    void pasteOfAUrlIsALocalPath_data();
    void pasteOfAUrlIsALocalPath();
    void menuPasteOfAUrlIsALocalPath();
    void typedTextStaysAsTyped();
    void everyControlIsNamed();
    void pictureHasATextEquivalent();
    void smallestSize();
    void focusOnAnEmptyLogShows();
    void logMenuCopiesAndSaves();
    void savedLogFailureNamesTheFile();
    void pickerSavesNoSettings();

private:
    void showActive();
    // The directory control is a composite, and keys and focus go to the line edit inside it.
    // Valid only once init() has set directory_.
    QLineEdit *fieldEdit() const { return directory_->findChild<QLineEdit *>(); }

    // Declared ahead of form_, so that by reverse destruction the window goes before the folder it
    // points to, in the same order as cleanup().
    std::unique_ptr<guitest::Workspace> workspace_;
    std::unique_ptr<TForm1> form_;
    // These three are borrowed from the widget tree of form_. They dangle as soon as form_ is
    // reset and must not be used until the next init().
    QListWidget *log_ = nullptr;
    DirectoryEdit *directory_ = nullptr;
    QPushButton *begin_ = nullptr;
};

namespace {

// Sends the drag and the drop of data onto target as the platform delivers them; whether the
// drop was taken.
bool drop(QWidget *target, QMimeData *data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // QApplication offers an entering drag to the target and then to its parents until one
    // accepts, and sends the drop to that widget. A control that takes no drops itself can
    // therefore still be the target here.
    QCoreApplication::sendEvent(target, &enter);
    // A refused entry ends the drag on a real desktop, so no drop event is sent after it.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// The caller gets an object without an owner: the drop test puts it in a unique_ptr, the paste
// tests hand it to the clipboard, which takes ownership.
QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Carries plain text and no URL list, so the receiver has to recognise a file URL from the
// characters alone.
QMimeData *textData(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

// Runs action while the folder picker it is to open is up, and closes the picker; whether it
// came up.
bool pickerOpens(const std::function<void()> &action)
{
    // Written by the timer's lambda through a reference, so this function must not return while
    // that timer is still pending. The wait after action() sees to that when no dialog has run it.
    bool opened = false;
    // A zero timer fires only when an event loop runs. If the action opens a modal picker, that is
    // the picker's own loop, while action() is still blocked.
    QTimer::singleShot(0, [&] {
        // On a timeout the macro returns from the lambda alone, so opened stays false and the
        // caller gets that as the result.
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        opened = true;
        QMetaObject::invokeMethod(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()),
                                  &QDialog::reject);
    });
    action();
    // A shortcut that opened nothing leaves the timer to close what is not there.
    QTest::qWait(50);
    return opened;
}

} // namespace

void TestWindowHabits::init()
{
    workspace_ = std::make_unique<guitest::Workspace>();
    QVERIFY(workspace_->isValid());
    form_ = std::make_unique<TForm1>();
    log_ = form_->findChild<QListWidget *>(QStringLiteral("ListBox1"));
    directory_ = form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"));
    begin_ = form_->findChild<QPushButton *>(QStringLiteral("Button1"));
    // A missing widget fails here, and Qt Test then skips the test function, which would otherwise
    // dereference a null pointer.
    QVERIFY(log_ && directory_ && begin_);
    directory_->setText(workspace_->images());
}

void TestWindowHabits::cleanup()
{
    form_.reset();
    workspace_.reset();
}

// Qt reports a focus widget only for the active window, so tests that send keys or compare the
// focus need the window active first.
void TestWindowHabits::showActive()
{
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// Return and the keypad's Enter are different key codes in Qt, so each needs its own row for each
// starting widget.
void TestWindowHabits::returnBegins_data()
{
    QTest::addColumn<bool>("inTheField");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on Begin") << false << int(Qt::Key_Return);
    QTest::newRow("Enter on Begin") << false << int(Qt::Key_Enter);
    QTest::newRow("Return in the field") << true << int(Qt::Key_Return);
    QTest::newRow("Enter in the field") << true << int(Qt::Key_Enter);
}

// A run over an empty folder: each of its boxes is answered with Return too.
void TestWindowHabits::returnBegins()
{
    QFETCH(bool, inTheField);
    QFETCH(int, key);
    showActive();
    QWidget *target = inTheField ? static_cast<QWidget *>(fieldEdit()) : begin_;
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    int boxes = 0;
    QTimer answer;
    // Runs inside the nested loop of each box. A box that Return left open would be counted again
    // at the next tick, so a total of 10 also shows that one Return was enough for each.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            box && box->isVisible()) {
            ++boxes;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    answer.start(5);
    QTest::keyClick(target, Qt::Key(key));

    // Compared without waiting: the test relies on keyClick() returning only after the whole run,
    // with all its boxes, is over.
    QCOMPARE(log_->count(), 10);
    QCOMPARE(boxes, 10);
}

void TestWindowHabits::pickerShortcuts_data()
{
    QTest::addColumn<QString>("focused"); // the object name of the widget with the focus
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Alt+Down in the field") << QString() << QKeySequence(Qt::ALT | Qt::Key_Down);
    QTest::newRow("Ctrl+O in the field") << QString() << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Ctrl+O on Begin") << QStringLiteral("Button1") << QKeySequence(Qt::CTRL | Qt::Key_O);
}

void TestWindowHabits::pickerShortcuts()
{
    // Makes QFileDialog a Qt widget, which activeModalWidget() can find; a native dialog would be
    // invisible to it. The attribute is process-wide and stays set for later tests.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QFETCH(QString, focused);
    QFETCH(QKeySequence, keys);
    showActive();
    QWidget *target = focused.isEmpty() ? fieldEdit() : form_->findChild<QWidget *>(focused);
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // The keys go to whatever holds the focus, not to the directory control, so the Begin row
    // shows that Ctrl+O works from elsewhere in the window.
    QVERIFY(pickerOpens([&] { QTest::keySequence(QApplication::focusWidget(), keys); }));
    // The browse button is still no stop for the Tab key.
    QCOMPARE(directory_->findChild<QToolButton *>()->focusPolicy(), Qt::NoFocus);
}

void TestWindowHabits::ctrlQCloses()
{
    showActive();
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The window object is still owned by form_ after closing, so its visibility is what tells
    // that it closed.
    QTRY_VERIFY(!form_->isVisible());
}

void TestWindowHabits::dropFillsTheField_data()
{
    QTest::addColumn<QString>("onto"); // "field" or the object name of another control
    QTest::addColumn<QString>("kind"); // "urls" or "text"
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("expected"); // relative to the workspace; the text for one not taken

    QTest::newRow("a folder on the log") << "ListBox1"
                                         << "urls"
                                         << "file:///WS/images" << true << "images";
    QTest::newRow("a folder on Begin") << "Button1"
                                       << "urls"
                                       << "file:///WS/images" << true << "images";
    QTest::newRow("a folder on the field") << "field"
                                           << "urls"
                                           << "file:///WS/images" << true << "images";
    // The surrounding blanks and the line end must be dropped and %20 decoded, giving the folder
    // "with space" in the workspace.
    QTest::newRow("a file URL as text on the log") << "ListBox1"
                                                   << "text"
                                                   << "  file:///WS/with%20space\n"
                                                   << true << "with space";
    QTest::newRow("a file URL as text on the field") << "field"
                                                     << "text"
                                                     << "file:///WS/with%20space" << true << "with space";
    // A file URL that names localhost means this machine, unlike the row below with another host.
    QTest::newRow("localhost") << "field"
                               << "urls"
                               << "file://localhost/WS/images" << true << "images";
    QTest::newRow("a bitmap stands for its folder") << "ListBox1"
                                                    << "urls"
                                                    << "file:///WS/images/3.bmp" << true << "images";
    QTest::newRow("another host's file is no path") << "ListBox1"
                                                    << "urls"
                                                    << "file://elsewhere/x" << false << "";
    QTest::newRow("a web URL is no path") << "ListBox1"
                                          << "urls"
                                          << "https://example.org/x" << false << "";
    // The same folder is taken as a URL. As bare text it is refused, so the field keeps its
    // earlier value.
    QTest::newRow("plain text on the log is not taken") << "ListBox1"
                                                        << "text"
                                                        << "/WS/images" << false << "";
}

void TestWindowHabits::dropFillsTheField()
{
    QFETCH(QString, onto);
    QFETCH(QString, kind);
    QFETCH(QString, dropped);
    QFETCH(bool, taken);
    QFETCH(QString, expected);
    // The rows name a bitmap of digit 3 and a folder with a space, so both are laid down before
    // the drop.
    QVERIFY(guitest::copySampleDigit(workspace_->images(), 3));
    QVERIFY(QDir(workspace_->path()).mkdir(QStringLiteral("with space")));
    showActive();
    const QString before = directory_->text();

    const QString text = QString(dropped).replace(QLatin1String("/WS"), workspace_->path());
    QMimeData *data = kind == QLatin1String("urls") ? urlData({QUrl(text)}) : textData(text);
    // The drag and drop events only borrow the data, so it has to outlive drop() and be freed
    // here.
    const std::unique_ptr<QMimeData> owned(data);
    QWidget *target = onto == QLatin1String("field") ? fieldEdit() : form_->findChild<QWidget *>(onto);
    QCOMPARE(drop(target, data), taken);
    // A taken drop must give an absolute path below the workspace; a refused one must leave the
    // text exactly as it was.
    QCOMPARE(directory_->text(), taken ? workspace_->path() + QLatin1Char('/') + expected : before);
}

void TestWindowHabits::pasteOfAUrlIsALocalPath_data()
{
    QTest::addColumn<QString>("kind"); // "urls" or "text"
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a URL list") << "urls"
                                << "file:///data/digits%20one"
                                << "/data/digits one";
    QTest::newRow("a file URL as text") << "text"
                                        << "file:///data/d%C3%BCgits\n"
                                        << "/data/d\u00fcgits";
    // Text that is no file URL is pasted untouched: the outer blanks stay and %20 is not decoded.
    QTest::newRow("a path stays as it is") << "text"
                                           << " /data/%20x "
                                           << " /data/%20x ";
    QTest::newRow("another host's URL stays text") << "text"
                                                   << "file://host/x"
                                                   << "file://host/x";
    // Two URLs cannot stand for one folder, so the text is not converted.
    QTest::newRow("two lines stay text") << "text"
                                         << "file:///a\nfile:///b"
                                         << "file:///a\nfile:///b";
}

void TestWindowHabits::pasteOfAUrlIsALocalPath()
{
    QFETCH(QString, kind);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    showActive();
    QGuiApplication::clipboard()->setMimeData(kind == QLatin1String("urls") ? urlData({QUrl(clipboard)})
                                                                            : textData(clipboard));
    fieldEdit()->setFocus(Qt::TabFocusReason);
    // With everything selected the paste replaces the folder set by init(), so the field can be
    // compared with the expected text alone.
    fieldEdit()->selectAll();
    QTest::keySequence(fieldEdit(), QKeySequence::Paste);
    QCOMPARE(directory_->text(), expected);
}

// The field's own right-click menu pastes through the same rewrite as the keyboard.
void TestWindowHabits::menuPasteOfAUrlIsALocalPath()
{
    showActive();
    QGuiApplication::clipboard()->setMimeData(urlData({QUrl(QStringLiteral("file:///data/menu%20pasted"))}));
    fieldEdit()->setFocus(Qt::TabFocusReason);
    fieldEdit()->selectAll();
    bool pasted = false;
    // Armed before the event is sent, because the menu is expected to run its own loop inside
    // sendEvent(); pasted is checked right after that call with no wait.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (QAction *action : menu->actions()) {
            // Menu texts carry a mnemonic mark and may carry the shortcut after a tab:
            // "&Paste\tCtrl+V" is compared as "Paste\tCtrl+V", hence the prefix test. text()
            // returns a copy, so the action itself is unchanged.
            if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Paste"))) {
                action->trigger();
                pasted = true;
            }
        }
        // Triggering an action from code does not close its menu, so it is closed here to end its
        // loop.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, fieldEdit()->rect().center(),
                            fieldEdit()->mapToGlobal(fieldEdit()->rect().center()));
    QCoreApplication::sendEvent(fieldEdit(), &event);
    QVERIFY(pasted);
    QCOMPARE(directory_->text(), QStringLiteral("/data/menu pasted"));
}

void TestWindowHabits::typedTextStaysAsTyped()
{
    showActive();
    fieldEdit()->setFocus(Qt::TabFocusReason);
    fieldEdit()->selectAll();
    // Rewritten as a paste is, this would read "/typed path/". Typing must not be converted, or
    // the text would change under the user's hands.
    const QString typed = QStringLiteral("file:///typed%20path/");
    QTest::keyClicks(fieldEdit(), typed);
    QCOMPARE(directory_->text(), typed);
}

void TestWindowHabits::everyControlIsNamed()
{
    // Lists both the directory control and the line edit inside it, as a screen reader can meet
    // either.
    const QList<QWidget *> controls{form_.get(),
                                    form_->findChild<QLabel *>(QStringLiteral("Label1")),
                                    directory_,
                                    fieldEdit(),
                                    directory_->findChild<QToolButton *>(),
                                    log_,
                                    begin_};
    for (QWidget *control : controls) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(accessible, qPrintable(control->objectName()));
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), qPrintable(control->objectName()));
    }
    QCOMPARE(form_->findChild<QLabel *>(QStringLiteral("Label1"))->buddy(), directory_);
    // The field's words are the label's.
    QCOMPARE(QAccessible::queryAccessibleInterface(fieldEdit())->text(QAccessible::Name),
             form_->findChild<QLabel *>(QStringLiteral("Label1"))->text());
}

void TestWindowHabits::pictureHasATextEquivalent()
{
    // Only digit 3 gets a picture; the lines of the digits before it serve as the contrast checked
    // at the end.
    QVERIFY(guitest::writeRectangleDigit(workspace_->images(), 3));
    showActive();
    // Has to exist before the click: the log is read straight after it, so any box of the run
    // comes up inside click().
    guitest::BoxCloser closer;
    begin_->click();

    const QListWidgetItem *line = log_->item(3);
    QCOMPARE(line->text(), QStringLiteral("-- 3 --"));
    QVERIFY(!line->icon().isNull());
    // Every cell of a rectangle digit's grid is ink.
    const QString words = line->data(Qt::AccessibleDescriptionRole).toString();
    QVERIFY2(words.contains(QLatin1String("256 of 256 cells ink")), qPrintable(words));
    // The tooltip is HTML with the description inside a quoted attribute, so the words appear
    // there in escaped form.
    QVERIFY2(line->toolTip().contains(QStringLiteral("alt=\"") + words.toHtmlEscaped() + QLatin1Char('"')),
             qPrintable(line->toolTip().right(200)));
    // A line without a picture must carry no description at all, not an empty one.
    QVERIFY(log_->item(2)->data(Qt::AccessibleDescriptionRole).isNull());
}

// Held down to its smallest size, every control keeps room of its own inside the window.
void TestWindowHabits::smallestSize()
{
    const QSize smallest = form_->minimumSize();
    QVERIFY2(smallest.width() > 150 && smallest.height() > 100,
             qPrintable(QStringLiteral("%1 x %2").arg(smallest.width()).arg(smallest.height())));
    QVERIFY(smallest.width() <= 473 && smallest.height() <= 327);
    showActive();
    // Both sides are below the lower bounds checked above, 100 against 150 and 60 against 100, so
    // the window has to stop at its minimum.
    form_->resize(100, 60);
    QTRY_COMPARE(form_->size(), smallest);
    const QRect inside = form_->rect();
    const QList<QWidget *> controls{form_->findChild<QLabel *>(QStringLiteral("Label1")), directory_, log_,
                                    begin_};
    for (QWidget *control : controls) {
        // geometry() is relative to the parent, so this comparison holds for controls placed
        // directly on the form.
        QVERIFY2(inside.contains(control->geometry()), qPrintable(control->objectName()));
        QVERIFY2(control->width() >= 50 && control->height() >= 15, qPrintable(control->objectName()));
    }
    // QRect::bottom() is the last row of pixels inside the rectangle, so a strict comparison means
    // that the log and the button share no row.
    QVERIFY(log_->geometry().bottom() < begin_->geometry().top());
    QVERIFY(!log_->geometry().intersects(directory_->geometry()));
}

// An empty log shows that it has the focus; with lines, its current line does.
void TestWindowHabits::focusOnAnEmptyLogShows()
{
    showActive();
    begin_->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), begin_);
    // The same empty widget is drawn before and after it gets the focus, so any difference in
    // pixels comes from the focus.
    const QImage without = log_->grab().toImage();
    log_->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), log_);
    QTRY_VERIFY(log_->grab().toImage() != without);
}

void TestWindowHabits::logMenuCopiesAndSaves()
{
    // Under this policy Qt builds the context menu from the widget's own actions, in their order,
    // so checking actions() checks the menu.
    QCOMPARE(log_->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (const QAction *action : log_->actions())
        texts.append(action->text());
    QCOMPARE(texts, (QStringList{QStringLiteral("Copy"), QStringLiteral("Copy all"),
                                 QStringLiteral("Save log..."), QStringLiteral("Build a data set...")}));
    // The indexes rest on the comparison of texts just above; a new entry changes both.
    QAction *copy = log_->actions()[0];
    QAction *copyAll = log_->actions()[1];

    log_->addItems({QStringLiteral("-- 0 --"), QStringLiteral("sx=5"), QStringLiteral("sy=\u00e9")});
    // Copy follows the selection: disabled while nothing is selected, enabled once a line is.
    QVERIFY(!copy->isEnabled());
    log_->item(1)->setSelected(true);
    QVERIFY(copy->isEnabled());
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sx=5"));
    copyAll->trigger();
    // Copy all ends every line with a line feed, the last one too, while the copy of one line
    // above has none.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("-- 0 --\nsx=5\nsy=\u00e9\n"));

    const QString path = workspace_->path() + QStringLiteral("/saved.log");
    QCOMPARE(saveLog(log_, path), QString());
    QCOMPARE(guitest::readAll(path), QStringLiteral("-- 0 --\nsx=5\nsy=\u00e9\n").toUtf8());
}

void TestWindowHabits::savedLogFailureNamesTheFile()
{
    log_->addItem(QStringLiteral("-- 0 --"));
    // The parent folder does not exist, so the file cannot be created whatever the user's rights.
    const QString missingFolder = workspace_->path() + QStringLiteral("/no such folder/saved.log");
    const QString problem = saveLog(log_, missingFolder);
    // Only the part up to the colon is fixed; the reason after it is left open.
    QVERIFY2(problem.startsWith(QStringLiteral("cannot write %1: ").arg(missingFolder)), qPrintable(problem));
    QVERIFY(!QFile::exists(missingFolder));
}

// The picker is Qt's own dialog here, which would record its folders in the user's settings.
void TestWindowHabits::pickerSavesNoSettings()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty path would make QDir list the current folder instead, and the check at the end
    // would look in the wrong place.
    QVERIFY(!settings.isEmpty());
    showActive();
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        dialog->selectFile(workspace_->images());
        // QFileDialog redeclares accept() as protected, so it is reached through the public slot
        // of QDialog.
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
    });
    // Returns only when the picker has closed, so the timer above must already be armed.
    directory_->browse();
    QCOMPARE(directory_->text(), workspace_->images());
    // Destroys the window before looking, so that anything written on destruction is seen too.
    // From here on the borrowed widget pointers are invalid; the reset in cleanup() then finds
    // nothing to do.
    form_.reset();
    const QStringList written =
        QDir(settings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1String(", "))));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestWindowHabits)
#include "tst_windowhabits.moc"
