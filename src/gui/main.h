#pragma once

#include "run/batchrun.h"
#include "ui_main.h"
#include "widgetanchors.h"

#include <QWidget>

class QListWidgetItem;

// The main window: the image directory, the progress log and the "Begin" button. The window is
// the host of the batch run; the run itself lives in the core.
class TForm1 : public QWidget, private digitprep::RunHost
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // How the runs of "Begin" treat each bitmap; the window's command line sets it.
    void setSampleSettings(const digitprep::SampleSettings &settings) { settings_ = settings; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void Button1Click();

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

    Ui::TForm1 ui;
    WidgetAnchors anchors_;
    digitprep::SampleSettings settings_;
    // The digits of the run under way, for the warning once it is over.
    bool running_ = false;
    // Set when the window was asked to close during a run; it closes once the run has stopped.
    bool closeRequested_ = false;
};
