/*
 * Gives a list its copy and save actions and turns its rows into text. The handlers read the rows
 * when triggered, so lines added after addLogMenu() are included. Copying all and saving share
 * logText(), and a failed save comes back as a message that askAndSave() shows.
 */
#include "logmenu.h"

#include "base/error.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QSaveFile>

namespace {

// Rows are walked from the top, so the lines keep the log's order however they were selected. Rows
// a and b give "a\nb", with no line feed at the end, unlike logText().
QString selectedText(const QListWidget *log)
{
    QStringList lines;
    for (int row = 0; row < log->count(); ++row)
        if (log->item(row)->isSelected())
            lines.append(log->item(row)->text());
    return lines.join(QLatin1Char('\n'));
}

void askAndSave(QListWidget *log)
{
    const QString path = QFileDialog::getSaveFileName(log, QObject::tr("Save log"),
                                                      QDir::current().filePath(QStringLiteral("log.txt")));
    if (path.isEmpty())
        return;
    if (const QString problem = saveLog(log, path); !problem.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), problem,
                        QMessageBox::Ok, log);
        // The message holds the path, which could otherwise be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

} // namespace

void addLogMenu(QListWidget *log)
{
    log->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *copy = new QAction(QObject::tr("Copy"), log);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the list itself has the focus, leaving other fields their own
    // copy.
    copy->setShortcutContext(Qt::WidgetShortcut);
    copy->setEnabled(false);
    QObject::connect(copy, &QAction::triggered, log,
                     [log] { QGuiApplication::clipboard()->setText(selectedText(log)); });
    QObject::connect(log, &QListWidget::itemSelectionChanged, copy,
                     [log, copy] { copy->setEnabled(!log->selectedItems().isEmpty()); });

    auto *copyAll = new QAction(QObject::tr("Copy all"), log);
    QObject::connect(copyAll, &QAction::triggered, log,
                     [log] { QGuiApplication::clipboard()->setText(logText(log)); });

    auto *save = new QAction(QObject::tr("Save log..."), log);
    QObject::connect(save, &QAction::triggered, log, [log] { askAndSave(log); });

    log->addActions({copy, copyAll, save});
}

QString logText(const QListWidget *log)
{
    QString text;
    for (int row = 0; row < log->count(); ++row)
        text += log->item(row)->text() + QLatin1Char('\n');
    return text;
}

QString saveLog(const QListWidget *log, const QString &path)
{
    QSaveFile file(path);
    // Nothing at path changes before commit(); when an earlier step fails, the file there stays as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(logText(log).toUtf8()) < 0 || !file.commit())
        return digitprep::writeError(path, file.errorString()).message();
    return QString();
}
