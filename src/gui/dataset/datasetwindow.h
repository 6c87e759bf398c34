#pragma once

#include "plan/options.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>

class DataSetRun;
class QCheckBox;
class QLabel;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class SampleDelegate;
class SampleDetail;
class SampleModel;
class SettingsPanel;

// The data-set window: digitprep-batch's settings, a run of them on a thread of its own with its
// progress, and every sample written as its grid, flagged samples framed as on the sheet.
// Its settings are remembered from one start to the next (rememberedSettingsPath()).
class DataSetWindow : public QWidget
{
    Q_OBJECT

public:
    // Opens on options when any were given (Options::given or folders), else on the settings
    // remembered, else on the defaults with the sample digits as the one source.
    explicit DataSetWindow(const Options &options, QWidget *parent = nullptr);
    ~DataSetWindow() override;

    // Runs, or stops the run under way (the Run button, Return).
    void runOrStop();
    bool running() const { return bool(run_); }

    // The file the settings are kept in; tests point it elsewhere with XDG_CONFIG_HOME.
    static QString rememberedSettingsPath();

Q_SIGNALS:
    // A run has ended and its summary is shown.
    void runEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildResults();
    QWidget *buildFilters();
    QWidget *buildRunBar();
    void start();
    void takeWhatCameIn();
    void showProgress();
    void finishRun();
    void applyFilter();
    void showCurrent();
    void updateTitle();
    void remember() const;
    void setZoom(int zoom);

    SettingsPanel *settings_;
    SampleModel *model_;
    SampleDelegate *delegate_;
    QListView *view_;
    SampleDetail *detail_;
    QList<QCheckBox *> filters_;
    QSlider *zoom_;
    QLabel *shown_;
    QListWidget *problems_;
    QProgressBar *progress_;
    QLabel *summary_;
    QPushButton *openDataFolder_;
    QPushButton *runButton_;
    QTimer *poll_;
    std::unique_ptr<DataSetRun> run_;
    QElapsedTimer elapsed_;
    // The data file of the run under way or last made, as it was given.
    QString runDataFile_;
    // Set when a close came during a run: the window closes once the run has stopped.
    bool closeWhenStopped_ = false;
};
