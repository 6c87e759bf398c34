#pragma once

#include <QWidget>

class PathLineEdit;
class QMimeData;
class QToolButton;

// A folder path field: a line edit with a browse button at its right end. The button, or
// Alt+Down in the field, opens the folder picker; a chosen folder replaces the text, a cancelled
// picker leaves it alone. Typed text is kept as it is typed; a file:// URL dropped on the field
// or pasted into it is written as the local path it names.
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

    // Opens the folder picker.
    void browse();

    // Whether data, dropped, would give the field a folder: it carries a file:// URL.
    static bool takesDrop(const QMimeData *data);
    // Replaces the text with the local path data carries, or with the folder of the file it
    // names; does nothing when takesDrop(data) is false.
    void takeDrop(const QMimeData *data);

Q_SIGNALS:
    // Return or Enter was pressed in the field.
    void returnPressed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PathLineEdit *edit_;
    QToolButton *browseButton_;
};
