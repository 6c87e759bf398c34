#pragma once

#include "run/batchrun.h"
#include "ui_main.h"
#include "widgetanchors.h"

#include <QWidget>

#include <optional>

class QListWidgetItem;

// The main window: the image directory, the progress log and the "Begin" button. The window is
// the host of the batch run; the run itself lives in the core.
class TForm1 : public QWidget, private digitprep::RunHost
{
    Q_OBJECT

public:
    // With folder, the directory field starts on it, as it is given, in place of the default.
    explicit TForm1(QWidget *parent = nullptr, const std::optional<QString> &folder = std::nullopt);

    // How the runs of "Begin" treat each bitmap; the window's command line sets it.
    void setSampleSettings(const digitprep::SampleSettings &settings) { settings_ = settings; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A folder, or a file:// URL, dropped anywhere on the window goes into the directory field.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void Button1Click();
    // What the desktop's habits ask beyond the stored form: keys, drops, a minimum size, the
    // log's menu.
    void addDesktopHabits();
    // One batch run with settings, its boxes included. Returns whether the user asked, in the
    // paper warning's box, for the run again with an automatic threshold.
    bool runBatch(const digitprep::SampleSettings &settings);
    // The paper warning's box, when there is one; whether the user asked for that run.
    bool warnAboutPaper(const digitprep::BatchRun &run, bool automatic);

    void appendLog(const QString &line) override;
    void showAndReact() override;
    void reportMissing(const QString &message) override;
    void reportDataFileKept(const QString &message) override;
    QString imageDirectory() override;
    void digitSaved(int digit, const digitprep::DigitSample &sample) override;
    bool stopRequested() override;
    bool reportsWaitForUser() const override { return true; }

    // The latest log line "-- d --" of the digit, or null.
    QListWidgetItem *digitLine(int digit) const;

    const std::optional<QString> startFolder_;
    Ui::TForm1 ui;
    WidgetAnchors anchors_;
    digitprep::SampleSettings settings_;
    // Whether a run is under way: Begin does nothing then, and a close waits for its end.
    bool running_ = false;
    // Set when the window was asked to close during a run; it closes once the run has stopped.
    bool closeRequested_ = false;
};
