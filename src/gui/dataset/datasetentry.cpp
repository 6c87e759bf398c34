/*
 * Hangs an action on the log widget that builds the data-set window when none exists and otherwise
 * just brings the open one forward.
 */
#include "datasetentry.h"

#include "datasetwindow.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

void addDataSetEntry(QWidget *log)
{
    auto *open = new QAction(QObject::tr("Build a data set..."), log);
    open->setObjectName(QStringLiteral("buildDataSet"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    open->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(open, &QAction::triggered, log, [log] {
        static QPointer<DataSetWindow> window;
        // WA_DeleteOnClose deletes a closed window, which turns the QPointer null, so the next
        // request builds another.
        if (!window) {
            window = new DataSetWindow(Options());
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->show();
        window->raise();
        window->activateWindow();
    });
    log->addAction(open);
}
