#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

// Keeps child widgets at their distances from the parent's edges they are anchored to while the
// parent is resized. Anchored left and right, a widget stretches with the parent's width; right
// alone, it moves with the right edge; left alone (or neither), it stays. Likewise top and
// bottom. Positions are worked out from the layout recorded by anchor(), so repeated resizes do
// not drift.
class WidgetAnchors
{
public:
    // Records the child's present geometry within its parent's present size as its design.
    void anchor(QWidget *child, Qt::Edges edges);

    // Lays the anchored children out for the parent's new size.
    void apply(const QSize &parentSize) const;

private:
    struct Anchored
    {
        QPointer<QWidget> widget;
        Qt::Edges edges;
        QRect designGeometry;
        QSize designParentSize;
    };

    std::vector<Anchored> anchored_;
};
