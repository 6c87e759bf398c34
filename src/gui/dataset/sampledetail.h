#pragma once

#include "samplemodel.h"

#include <QWidget>

class QLabel;
class QPushButton;

// What the view's current sample is: its input picture, its grid as its 16 x 16 file shows it,
// its file (with a button that opens its folder), its number, digit and flags.
class SampleDetail : public QWidget
{
    Q_OBJECT

public:
    explicit SampleDetail(QWidget *parent = nullptr);

    void showSample(const digitprep::RunItem &item, const SampleEntry &entry);
    void clear();

    // The folder of the file shown; empty for none.
    QString folder() const { return folder_; }

private:
    QLabel *input_;
    QLabel *grid_;
    QLabel *file_;
    QLabel *facts_;
    QPushButton *openFolder_;
    QString folder_;
};

// Opens folder in the desktop's file manager; false when there is none to open it.
bool openFolder(const QString &folder);
