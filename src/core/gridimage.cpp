#include "gridimage.h"

#include "error.h"

#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

namespace digitprep {

QImage gridImage(const Grid &grid)
{
    QImage image(kGridSize, kGridSize, QImage::Format_RGB888);
    // A new QImage takes its resolution from the screen, or a fixed guess without one; stated
    // here so the window and the command line write the same header bytes.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    for (int y = 0; y < kGridSize; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < kGridSize; ++x, pixel += 3)
            std::memset(pixel, grid.isInk(x, y) ? 0 : 255, 3);
    }
    return image;
}

void saveGridImage(const Grid &grid, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeError(path, file.errorString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(gridImage(grid))) {
        file.cancelWriting();
        throw writeError(path, writer.errorString());
    }
    if (!file.commit())
        throw writeError(path, file.errorString());
}

} // namespace digitprep
