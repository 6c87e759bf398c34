// Loaded into the installed window program (LD_PRELOAD) to use it as a user would, without a
// display and from the keyboard: prints what the directory field holds, presses Return where the
// window has put the focus (on "Begin"), answers and prints every box the run opens with Return,
// prints the log's length and quits. The window's code is the installed program's own; the probe
// only finds its widgets by name.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void pressReturn(QWidget *widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void closeOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    print(QStringLiteral("box=") + box->text());
    pressReturn(box->focusWidget() ? box->focusWidget() : box);
    // A box that Return does not close would hold the run for ever.
    if (box->isVisible()) {
        print(QStringLiteral("Return did not close the box"));
        box->done(QMessageBox::Ok);
    }
}

void useTheWindow()
{
    QAbstractButton *begin = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!begin)
            begin = window->findChild<QAbstractButton *>(QStringLiteral("Button1"));
    if (!begin) {
        print(QStringLiteral("no window with a Begin button"));
        QCoreApplication::exit(1);
        return;
    }
    QWidget *window = begin->window();
    print(QStringLiteral("directory=")
          + window->findChild<QWidget *>(QStringLiteral("DirectoryEdit1"))->property("text").toString());
    auto *boxes = new QTimer(qApp);
    QObject::connect(boxes, &QTimer::timeout, closeOpenBox);
    boxes->start(10);
    pressReturn(window->focusWidget() ? window->focusWidget() : window);
    print(QStringLiteral("log lines=%1")
              .arg(window->findChild<QListWidget *>(QStringLiteral("ListBox1"))->count()));
    QCoreApplication::exit(0);
}

void scheduleProbe()
{
    QTimer::singleShot(0, useTheWindow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleProbe)
