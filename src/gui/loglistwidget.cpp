#include "extentlistwidget.h"

#include <QScrollBar>

void ExtentListWidget::setHorizontalExtent(int extent)
{
    horizontalExtent_ = qMax(0, extent);
    updateGeometries();
}

void ExtentListWidget::updateGeometries()
{
    QListWidget::updateGeometries();
    QScrollBar *bar = horizontalScrollBar();
    const int extentRange = horizontalExtent_ - viewport()->width();
    if (extentRange > bar->maximum())
        bar->setRange(0, extentRange);
}
