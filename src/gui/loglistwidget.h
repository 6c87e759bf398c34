#pragma once

#include <QListWidget>

// A list whose horizontal scroll bar always lets horizontalExtent pixels of content scroll into
// view, however short its lines are: a fixed scroll width, where a plain QListWidget sizes the
// range from its widest item alone. Wider items still widen the range.
class ExtentListWidget : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(int horizontalExtent READ horizontalExtent WRITE setHorizontalExtent)

public:
    using QListWidget::QListWidget;

    int horizontalExtent() const { return horizontalExtent_; }
    void setHorizontalExtent(int extent);

protected:
    void updateGeometries() override;

private:
    int horizontalExtent_ = 0;
};
