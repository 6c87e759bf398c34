/*
 * Builds a new TForm1 for each test and each data row, finds its controls by object name and
 * compares their state with fixed values. Tests that depend on layout, focus or the mouse first go
 * through showForm(), then wait for the window system to catch up before they compare. The others
 * read the window as constructed, without showing it.
 */
#include "directoryedit.h"
#include "guitest.h"
#include "main.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <limits>

// The window as it comes up: its controls, their layout when the window is resized, the focus
// order and the directory field.
class TestForm : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object, which is when the platform
    // plugin is loaded; a later choice would have no effect.
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    void init();
    void cleanup();

    void windowItself();
    void controlGeometry_data();
    void controlGeometry();
    void opensWithFocusOnBegin();
    void tabOrder();
    void defaultDirectory();
    void directoryFieldTakesLongPaths();
    void browseButtonPicksFolder();
    void logScrollExtent_data();
    void logScrollExtent();

private:
    void showForm();

    std::unique_ptr<TForm1> form_;
};

void TestForm::init()
{
    form_ = std::make_unique<TForm1>();
}

void TestForm::cleanup()
{
    form_.reset();
}

void TestForm::showForm()
{
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestForm::windowItself()
{
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(form_->size(), QSize(473, 327));
    // The window has not been shown here, so this is the position it asks for, before a window
    // manager can move it.
    QCOMPARE(form_->pos(), QPoint(444, 158));
    QCOMPARE(form_->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Image directory"));
    QCOMPARE(form_->findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Begin"));
}

void TestForm::controlGeometry_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QRect>("expected");

    // The expected rectangles follow from the size differences. Growing by 227 x 173 turns the
    // directory width 368 into 595, the log's 456 x 240 into 683 x 413, and moves the button from
    // (381, 288) to (608, 461). A control that changes in the window must change in all three of
    // its rows.
    const QSize design(473, 327);
    const QSize grown(700, 500);  // 227 wider, 173 higher
    const QSize shrunk(400, 300); // 73 narrower, 27 lower

    QTest::newRow("label at design size") << "Label1" << design << QRect(8, 16, 83, 15);
    QTest::newRow("label stays when grown") << "Label1" << grown << QRect(8, 16, 83, 15);
    QTest::newRow("label stays when shrunk") << "Label1" << shrunk << QRect(8, 16, 83, 15);

    QTest::newRow("directory at design size") << "DirectoryEdit1" << design << QRect(96, 8, 368, 23);
    QTest::newRow("directory widens only") << "DirectoryEdit1" << grown << QRect(96, 8, 595, 23);
    QTest::newRow("directory narrows only") << "DirectoryEdit1" << shrunk << QRect(96, 8, 295, 23);

    QTest::newRow("log at design size") << "ListBox1" << design << QRect(8, 40, 456, 240);
    QTest::newRow("log grows both ways") << "ListBox1" << grown << QRect(8, 40, 683, 413);
    QTest::newRow("log shrinks both ways") << "ListBox1" << shrunk << QRect(8, 40, 383, 213);

    QTest::newRow("button at design size") << "Button1" << design << QRect(381, 288, 83, 31);
    QTest::newRow("button follows corner out") << "Button1" << grown << QRect(608, 461, 83, 31);
    QTest::newRow("button follows corner in") << "Button1" << shrunk << QRect(308, 261, 83, 31);
}

void TestForm::controlGeometry()
{
    QFETCH(QString, control);
    QFETCH(QSize, windowSize);
    QFETCH(QRect, expected);

    showForm();
    form_->resize(windowSize);
    // The window system may apply a resize later, so the geometry is read only once the new size
    // has arrived.
    QTRY_COMPARE(form_->size(), windowSize);
    auto *widget = form_->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(widget->geometry(), expected);
}

void TestForm::opensWithFocusOnBegin()
{
    showForm();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTRY_COMPARE(QApplication::focusWidget(), form_->findChild<QWidget *>(QStringLiteral("Button1")));
}

void TestForm::tabOrder()
{
    showForm();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));

    auto *button = form_->findChild<QWidget *>(QStringLiteral("Button1"));
    auto *log = form_->findChild<QWidget *>(QStringLiteral("ListBox1"));
    auto *directory = form_->findChild<QWidget *>(QStringLiteral("DirectoryEdit1"));
    button->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), button);

    // Tab starts from the button, so the list ends with it: the third key press proves that the
    // order wraps round.
    const QList<QWidget *> expected{log, directory, button};
    for (QWidget *next : expected) {
        // The key goes to whichever widget has the focus now, because the directory field's inner
        // line edit, not the field itself, must receive the second Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // The directory field takes focus through its line edit.
        const bool reached = focused == next
                             || (focused && next->isAncestorOf(focused) && next->focusProxy() == focused);
        QVERIFY2(reached, qPrintable(QStringLiteral("Tab went to %1, expected %2")
                                         .arg(focused ? focused->objectName() : QStringLiteral("nothing"),
                                              next->objectName())));
    }
}

void TestForm::defaultDirectory()
{
    auto *directory = form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"));
    QCOMPARE(directory->text(), QCoreApplication::applicationDirPath() + QStringLiteral("/images"));
}

void TestForm::directoryFieldTakesLongPaths()
{
    auto *directory = form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"));
    // With the slash this is 40001 characters, more than QLineEdit's default limit of 32767, at
    // which the text would be cut.
    const QString longPath = QStringLiteral("/") + QString(40000, QLatin1Char('d'));
    directory->setText(longPath);
    QCOMPARE(directory->text().size(), longPath.size());
    QCOMPARE(directory->findChild<QLineEdit *>()->maxLength(), std::numeric_limits<int>::max());
}

void TestForm::browseButtonPicksFolder()
{
    // The dialog must be Qt's own, whatever platform theme the machine has, so the test can
    // drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    guitest::Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString picked = workspace.images();

    showForm();
    auto *directory = form_->findChild<DirectoryEdit *>(QStringLiteral("DirectoryEdit1"));
    auto *browse = directory->findChild<QToolButton *>();
    QVERIFY(browse);
    QCOMPARE(browse->width(), DirectoryEdit::kButtonWidth);
    QVERIFY(!browse->icon().isNull());

    // Both flags start with the value that fails the test, so it cannot pass if the code below
    // never reaches the dialog.
    bool dirsOnly = false;
    bool hiddenShown = true;
    // The click further down does not return until the modal dialog closes. This timer must
    // therefore be set first; it fires inside the dialog's own event loop and works the dialog
    // from there.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly)
                   && dialog->fileMode() == QFileDialog::Directory;
        hiddenShown = dialog->filter().testFlag(QDir::Hidden);
        dialog->selectFile(picked);
        // QFileDialog makes accept() protected, so it is invoked through QDialog's public slot;
        // the call is virtual and still reaches the file dialog's version.
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
    });
    QTest::mouseClick(browse, Qt::LeftButton);

    QVERIFY(dirsOnly);
    QVERIFY(!hiddenShown);
    QCOMPARE(directory->text(), picked);
}

void TestForm::logScrollExtent_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("design width") << 473;
    QTest::newRow("log narrower than the extent") << 300;
    QTest::newRow("log wider than the extent") << 700;
}

// The scroll range is the fixed extent of 454 pixels less the viewport width, and never below 0. A
// viewport 280 wide gives 454 - 280 = 174; one 600 wide gives 0. The viewport is measured at run
// time because frame and scroll bar sizes depend on the style.
void TestForm::logScrollExtent()
{
    QFETCH(int, windowWidth);
    showForm();
    form_->resize(windowWidth, 327);
    QTRY_COMPARE(form_->width(), windowWidth);

    auto *log = form_->findChild<QListWidget *>(QStringLiteral("ListBox1"));
    // The item's text is much narrower than 454 pixels, so the range expected below comes from the
    // extent and not from the item.
    log->addItem(QStringLiteral("-- 0 --"));
    // The extent is content width: what the viewport cannot show must be reachable by scrolling.
    QTRY_COMPARE(log->horizontalScrollBar()->maximum(), qMax(0, 454 - log->viewport()->width()));
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
