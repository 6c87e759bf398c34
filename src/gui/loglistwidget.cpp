#include "loglistwidget.h"

#include <QApplication>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QStyledItemDelegate>

// The standard delegate with the log's row sizes. Sizing the rows themselves keeps the view's
// own scroll range right; setting the range behind the view's back would be undone at every
// layout, and the scroll bar would flicker in and out.
class LogItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int extent = 0;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        // Measured as if it had an icon, whether it has one yet or not; decorationSize is the
        // view's icon size.
        row.features |= QStyleOptionViewItem::HasDecoration;
        const QStyle *style = row.widget ? row.widget->style() : QApplication::style();
        QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), row.widget);
        size.setWidth(qMax(size.width(), extent));
        return size;
    }
};

LogListWidget::LogListWidget(QWidget *parent) : QListWidget(parent), delegate_(new LogItemDelegate(this))
{
    setItemDelegate(delegate_);
}

int LogListWidget::horizontalExtent() const
{
    return delegate_->extent;
}

void LogListWidget::setHorizontalExtent(int extent)
{
    delegate_->extent = qMax(0, extent);
    doItemsLayout();
}

void LogListWidget::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (!hasFocus() || currentIndex().isValid())
        return;
    QStylePainter painter(viewport());
    QStyleOptionFocusRect frame;
    frame.initFrom(viewport());
    frame.rect = viewport()->rect().adjusted(1, 1, -1, -1);
    frame.backgroundColor = palette().color(QPalette::Base);
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

void LogListWidget::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    viewport()->update();
}

void LogListWidget::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    viewport()->update();
}
