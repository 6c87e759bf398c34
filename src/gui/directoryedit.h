#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A folder path field: a line edit with a browse button at its right end. The button opens the
// folder picker; a chosen folder replaces the text, a cancelled picker leaves it alone.
class DirectoryEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    static constexpr int kButtonWidth = 23;

    explicit DirectoryEdit(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void browse();

    QLineEdit *edit_;
    QToolButton *browseButton_;
};
