#include "digitpicture.h"

#include "sample/gridbmp.h"

#include <QBuffer>
#include <QPixmap>

namespace {

constexpr int kToolTipScale = 8;
constexpr int kIconRatios = 3; // device-pixel ratios 1 to 3

// The picture enlarged factor times, every cell a sharp square.
QImage enlargedPicture(const QImage &picture, int factor)
{
    const int side = digitprep::kGridSize * factor;
    return picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

QIcon digitIcon(const digitprep::Grid &grid)
{
    // One pixmap for each whole device-pixel ratio, enlarged cell by cell, and the same for a
    // selected row: otherwise the icon smooths the cell edges on a dense screen and the style
    // tints the picture when its line is selected.
    const QImage image = digitprep::gridImage(grid);
    QIcon icon;
    for (int ratio = 1; ratio <= kIconRatios; ++ratio) {
        QPixmap pixmap = QPixmap::fromImage(enlargedPicture(image, ratio));
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Selected);
    }
    return icon;
}

QString digitToolTip(const digitprep::Grid &grid, const digitprep::CropSize &crop)
{
    // Enlarged here, so the tooltip shows the picture at its own size and has nothing left to
    // smooth.
    const int side = digitprep::kGridSize * kToolTipScale;
    const QImage enlarged = enlargedPicture(digitprep::gridImage(grid), kToolTipScale);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    enlarged.save(&buffer, "PNG");
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\">"
                          "<br>crop nw=%3, nh=%4")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(side)
        .arg(crop.nw)
        .arg(crop.nh);
}
