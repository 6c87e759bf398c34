#pragma once

#include "plan/options.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QListWidget;
class QMimeData;
class QSpinBox;

// The data-set window's settings: the sources (image folders, folder lists, class trees), how
// their bitmaps are read and shaped, and the outputs. It holds them as digitprep-batch's
// command line does: fill() takes parsed options, arguments() gives the command line that
// parseArguments() reads back, so the run and the remembered settings share one form.
class SettingsPanel : public QWidget
{
    Q_OBJECT

public:
    enum class SourceKind { Folder, FolderList, ClassTree };

    explicit SettingsPanel(QWidget *parent = nullptr);

    // Every control set from options, as the option names it; those it does not give are
    // their defaults.
    void fill(const Options &options);
    // The command line of the controls: options first, then "--" and the image folders.
    QStringList arguments() const;
    // The data file as given (test.data when none is).
    QString dataFile() const;

    void addSource(SourceKind kind, const QString &path);
    // Folders dropped become image folders, files folder lists. Returns whether data held any.
    bool takeDrop(const QMimeData *data);

    // The pickers, for the buttons and the tests.
    void pickFolder();
    void pickClassTree();
    void pickFolderList();
    void removeSelectedSources();

Q_SIGNALS:
    // Any setting changed, the data file's name included.
    void changed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildSources();
    QWidget *buildReading();
    QWidget *buildOutputs();
    // A line edit with a "..." button that picks a file or, with folder, a folder.
    QLineEdit *addPathRow(QFormLayout *form, const QString &label, const QString &name, bool folder);
    void fillOption(const QString &name, const QString &value);
    void setDefaults();
    void showPicturesFolder();
    void appendSources(QStringList &arguments) const;

    QListWidget *sources_;
    QComboBox *inputSuffix_;
    QComboBox *paper_;
    QSpinBox *inkThreshold_;
    QCheckBox *grey_;
    QCheckBox *normalise_;
    QSpinBox *grid_;
    QLineEdit *dataFile_;
    QComboBox *pictures_;
    QLineEdit *picturesFolder_;
    QLineEdit *manifest_;
    QLineEdit *npy_;
    QLineEdit *sheet_;
    QLineEdit *report_;
    QCheckBox *flags_;
    QLineEdit *group_;
    QLineEdit *testShare_;
    QLineEdit *testOutput_;
    QCheckBox *keepGoing_;
    QSpinBox *jobs_;
};
