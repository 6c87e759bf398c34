#pragma once

#include <QListWidget>

class LogItemDelegate;

// The list of the progress log.
// - Its lines are at least horizontalExtent pixels wide, so the horizontal scroll bar lets that
//   much scroll into view however short the lines are (a fixed scroll width, where a plain
//   QListWidget sizes the range from its widest line alone); longer lines still widen it.
// - Every row is as tall as a row with an icon of the list's icon size, so a line that gets its
//   picture later keeps its height and does not push the lines below it down.
// - With the focus and no current line to show it on (an empty log), a focus frame is drawn
//   inside the list, so the focus can always be seen.
class LogListWidget : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(int horizontalExtent READ horizontalExtent WRITE setHorizontalExtent)

public:
    explicit LogListWidget(QWidget *parent = nullptr);

    int horizontalExtent() const;
    void setHorizontalExtent(int extent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    LogItemDelegate *delegate_;
};
