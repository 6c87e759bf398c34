#pragma once

#include <QStyledItemDelegate>

// Paints a sample of SampleModel as its 16 x 16 file shows it, every cell a sharp square of
// zoom device-independent pixels, framed in the colour of its most telling flag as the sheet
// frames it (grey for none). Nothing is kept per sample: each is drawn from its packed grid.
class SampleDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Pixels a cell; 1 to kMostZoom.
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    static constexpr int kMostZoom = 12;

    // Samples painted since the count was last taken: for the tests and the scroll benchmark,
    // which count the work a frame does rather than time it.
    qint64 takePainted() { return std::exchange(painted_, 0); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int zoom_ = 3;
    mutable qint64 painted_ = 0;
};
