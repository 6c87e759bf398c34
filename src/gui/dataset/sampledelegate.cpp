/*
 * Draws samples for an item view straight from the model's packed grids. sizeHint() and paint()
 * both work from the zoom last set, and setZoom() only stores the number, so a view has to lay its
 * items out and repaint them itself afterwards.
 */
#include "sampledelegate.h"

#include "samplemodel.h"

#include "digitpicture.h"

#include "output/flagcolours.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// The frame around a sample's cells and the gap between samples.
constexpr int kFrame = 3;
constexpr int kGap = 2;
constexpr QRgb kUnflaggedFrame = 0xffc8c8c8;

} // namespace

void SampleDelegate::setZoom(int zoom)
{
    zoom_ = std::clamp(zoom, 1, kMostZoom);
}

QSize SampleDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // At zoom 3 with 16 cells a side this is 48 + 6 + 2 = 56 pixels; paint() frames the first 54
    // and leaves the last 2 as the gap to the right and below.
    const int side = digitprep::kGridSize * zoom_ + 2 * kFrame + kGap;
    return {side, side};
}

void SampleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SampleModel *>(index.model());
    if (!model)
        return;
    ++painted_;
    const SampleEntry &entry = model->entry(index.row());
    const int flag = digitprep::framingFlag(entry.flags);
    const QRect frame(option.rect.topLeft(), QSize(digitprep::kGridSize * zoom_ + 2 * kFrame,
                                                   digitprep::kGridSize * zoom_ + 2 * kFrame));
    painter->save();
    // The highlight goes down first: the frame then covers all of it but the gap.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.highlight());
    painter->fillRect(frame, QColor::fromRgb(flag < 0 ? kUnflaggedFrame : digitprep::flagColour(flag)));
    const QRect cells = frame.adjusted(kFrame, kFrame, -kFrame, -kFrame);
    // One picture a sample, enlarged without smoothing so that every cell stays a sharp square.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(cells, gridPicture(digitprep::unpackGrid(entry.cells)));
    if (option.state & QStyle::State_HasFocus)
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}
