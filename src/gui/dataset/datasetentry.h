#pragma once

class QWidget;

// The form's way into the data-set window: "Build a data set..." in the log's menu, also
// Ctrl+D anywhere in the form. Adds an action to log alone, so the form's layout and tab order
// stay as they are. The window opens once; asked again, it is raised.
void addDataSetEntry(QWidget *log);
