// Loaded into the installed window program (LD_PRELOAD) to use it as a user would, without a
// display: prints what the directory field holds, presses "Begin", closes and prints every box
// the run opens, prints the log's length and quits. The window's code is the installed program's
// own; the probe only finds its widgets by name.

#include <QAbstractButton>
#include <QApplication>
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

void closeOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    print(QStringLiteral("box=") + box->text());
    box->done(QMessageBox::Ok);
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
    begin->click();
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
