#include "widgetanchors.h"

namespace {

// One axis: the new start and length of a span anchored at its near edge, its far edge or both,
// when the parent's length changes by growth pixels.
void followAxis(bool nearEdge, bool farEdge, int growth, int &start, int &length)
{
    if (farEdge && nearEdge)
        length = qMax(0, length + growth);
    else if (farEdge)
        start += growth;
}

} // namespace

void WidgetAnchors::anchor(QWidget *child, Qt::Edges edges)
{
    anchored_.push_back({child, edges, child->geometry(), child->parentWidget()->size()});
}

void WidgetAnchors::apply(const QSize &parentSize) const
{
    for (const Anchored &item : anchored_) {
        if (!item.widget)
            continue;
        const int widthGrowth = parentSize.width() - item.designParentSize.width();
        const int heightGrowth = parentSize.height() - item.designParentSize.height();
        int x = item.designGeometry.x();
        int y = item.designGeometry.y();
        int width = item.designGeometry.width();
        int height = item.designGeometry.height();
        followAxis(item.edges & Qt::LeftEdge, item.edges & Qt::RightEdge, widthGrowth, x, width);
        followAxis(item.edges & Qt::TopEdge, item.edges & Qt::BottomEdge, heightGrowth, y, height);
        item.widget->setGeometry(x, y, width, height);
    }
}
