#pragma once

#include <QString>

class QListWidget;

// The right-click menu of the progress log: "Copy" (the selected line, also Ctrl+C), "Copy all"
// and "Save log...". They are the list's own actions, shown as its context menu, so a later
// entry is one more addAction() on the list.
void addLogMenu(QListWidget *log);

// Every line of the log, each ended by a line feed.
QString logText(const QListWidget *log);

// Writes logText(log) to path, replacing a file there whole. Returns "cannot write PATH: REASON"
// when that fails, else an empty string.
QString saveLog(const QListWidget *log, const QString &path);
