#include "digitpicture.h"

#include "gridimage.h"

#include <QBuffer>
#include <QPixmap>

namespace {

constexpr int kToolTipScale = 8;

} // namespace

QIcon digitIcon(const digitprep::Grid &grid)
{
    return QIcon(QPixmap::fromImage(digitprep::gridImage(grid)));
}

QString digitToolTip(const digitprep::Grid &grid, const digitprep::CropSize &crop)
{
    // Enlarged here with FastTransformation, so every cell is a sharp square; the tooltip then
    // shows the picture at its own size and has nothing left to smooth.
    const int side = digitprep::kGridSize * kToolTipScale;
    const QImage enlarged = digitprep::gridImage(grid).scaled(side, side, Qt::IgnoreAspectRatio,
                                                              Qt::FastTransformation);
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
