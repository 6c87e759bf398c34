#include "digitpicture.h"

#include <QBuffer>
#include <QPixmap>

#include <cstring>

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

QImage gridPicture(const digitprep::Grid &grid)
{
    QImage image(digitprep::kGridSize, digitprep::kGridSize, QImage::Format_RGB888);
    for (int y = 0; y < digitprep::kGridSize; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < digitprep::kGridSize; ++x, pixel += 3)
            std::memset(pixel, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return image;
}

QIcon digitIcon(const digitprep::Grid &grid)
{
    // One pixmap for each whole device-pixel ratio, enlarged cell by cell, and the same for a
    // selected row: otherwise the icon smooths the cell edges on a dense screen and the style
    // tints the picture when its line is selected.
    const QImage image = gridPicture(grid);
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
    const QImage enlarged = enlargedPicture(gridPicture(grid), kToolTipScale);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    enlarged.save(&buffer, "PNG");
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\" alt=\"%3\">"
                          "<br>crop nw=%4, nh=%5")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(side)
        .arg(digitPictureText(grid, crop).toHtmlEscaped())
        .arg(crop.nw)
        .arg(crop.nh);
}

QString digitPictureText(const digitprep::Grid &grid, const digitprep::CropSize &crop)
{
    int ink = 0;
    for (const quint16 row : grid.rows)
        ink += qPopulationCount(row);
    return QStringLiteral("%1 x %1 picture: %2 of %3 cells ink, from a crop of nw=%4, nh=%5")
        .arg(digitprep::kGridSize)
        .arg(ink)
        .arg(digitprep::kGridSize * digitprep::kGridSize)
        .arg(crop.nw)
        .arg(crop.nh);
}
