// Draws the ten sample digits, 0.bmp to 9.bmp, into the folder given on the command line.
//
// Each digit is a set of strokes (polylines and circular or elliptical arcs) drawn as thick
// round-capped lines in black on pure white. The geometry is turned into points on a 1/8-pixel
// grid and the strokes are filled with an exact integer distance test, with no antialiasing and
// no font, so every run on every machine writes the same bytes.

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 160;
constexpr int kSubpixels = 8;         // geometry resolution: 1/8 pixel
constexpr double kStrokeRadius = 9.0; // half the stroke width, in pixels
constexpr double kPi = 3.14159265358979323846;

struct Point
{
    std::int64_t x; // in 1/8 pixels
    std::int64_t y;
};

using Stroke = std::vector<Point>;
using Glyph = std::vector<Stroke>;

Point at(double x, double y)
{
    return {std::llround(x * kSubpixels), std::llround(y * kSubpixels)};
}

using Corners = std::initializer_list<std::pair<double, double>>;

// The stroke carried on through the given corners.
Stroke continued(Stroke stroke, Corners corners)
{
    for (const auto &[x, y] : corners)
        stroke.push_back(at(x, y));
    return stroke;
}

Stroke line(Corners corners)
{
    return continued({}, corners);
}

// An elliptical arc around (cx, cy) from angle `from` to angle `to`, in degrees counted
// anticlockwise from the right as seen on screen (y grows downwards), one point every 3 degrees.
Stroke arc(double cx, double cy, double rx, double ry, double from, double to)
{
    const int steps = std::max(1, int(std::ceil(std::abs(to - from) / 3.0)));
    Stroke stroke;
    for (int i = 0; i <= steps; ++i) {
        const double angle = (from + (to - from) * i / steps) * kPi / 180.0;
        stroke.push_back(at(cx + rx * std::cos(angle), cy - ry * std::sin(angle)));
    }
    return stroke;
}

Stroke circle(double cx, double cy, double r)
{
    return arc(cx, cy, r, r, 0, 360);
}

// The glyph turned half a turn about the centre of the picture.
Glyph rotatedHalfTurn(Glyph glyph)
{
    for (Stroke &stroke : glyph)
        for (Point &point : stroke)
            point = {kWidth * kSubpixels - point.x, kHeight * kSubpixels - point.y};
    return glyph;
}

Glyph glyph(int digit)
{
    switch (digit) {
    case 0:
        return {arc(60, 80, 32, 56, 0, 360)};
    case 1:
        return {line({{40, 44}, {62, 22}, {62, 138}}), line({{38, 138}, {86, 138}})};
    case 2:
        return {continued(arc(60, 52, 30, 30, 160, -35), {{28, 138}, {94, 138}})};
    case 3:
        return {arc(58, 51, 27, 27, 150, -90), arc(58, 109, 31, 31, 90, -150)};
    case 4:
        return {line({{78, 138}, {78, 22}, {24, 106}, {98, 106}})};
    case 5:
        return {line({{90, 22}, {38, 22}, {34, 78}}), arc(60, 104, 34, 34, 140, -150)};
    case 6:
        return {arc(112, 110, 88, 88, 105, 180), circle(56, 108, 32)};
    case 7:
        return {line({{26, 22}, {94, 22}, {50, 138}})};
    case 8:
        return {circle(60, 50, 26), circle(60, 108, 32)};
    case 9:
        return rotatedHalfTurn(glyph(6));
    }
    return {};
}

// Whether the pixel centre p lies within the stroke radius of segment ab: exact in 64-bit
// integers, so no rounding decides an edge pixel.
bool nearSegment(Point p, Point a, Point b, std::int64_t radiusSquared)
{
    const std::int64_t abx = b.x - a.x, aby = b.y - a.y;
    const std::int64_t apx = p.x - a.x, apy = p.y - a.y;
    const std::int64_t along = apx * abx + apy * aby;
    const std::int64_t lengthSquared = abx * abx + aby * aby;
    if (along <= 0 || lengthSquared == 0)
        return apx * apx + apy * apy <= radiusSquared;
    if (along >= lengthSquared) {
        const std::int64_t bpx = p.x - b.x, bpy = p.y - b.y;
        return bpx * bpx + bpy * bpy <= radiusSquared;
    }
    const std::int64_t across = abx * apy - aby * apx;
    // across^2 / |ab|^2 is the squared distance to the line; compared without dividing.
    return __int128(across) * across <= __int128(radiusSquared) * lengthSquared;
}

bool inked(const Glyph &strokes, Point centre, std::int64_t radiusSquared)
{
    for (const Stroke &stroke : strokes) {
        if (stroke.size() == 1 && nearSegment(centre, stroke[0], stroke[0], radiusSquared))
            return true;
        for (size_t i = 1; i < stroke.size(); ++i)
            if (nearSegment(centre, stroke[i - 1], stroke[i], radiusSquared))
                return true;
    }
    return false;
}

QImage draw(const Glyph &strokes)
{
    const std::int64_t radius = std::llround(kStrokeRadius * kSubpixels);
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    // A fixed resolution (72 dpi), so the file header does not depend on the machine.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    for (int y = 0; y < kHeight; ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x, pixel += 3) {
            const Point centre{x * kSubpixels + kSubpixels / 2, y * kSubpixels + kSubpixels / 2};
            std::memset(pixel, inked(strokes, centre, radius * radius) ? 0 : 255, 3);
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("Usage: draw-digits OUTPUT_DIR\nWrites OUTPUT_DIR/0.bmp to OUTPUT_DIR/9.bmp.\n", stderr);
        return 2;
    }
    const QString directory = QFile::decodeName(argv[1]);
    for (int digit = 0; digit <= 9; ++digit) {
        const QString path = directory + QStringLiteral("/%1.bmp").arg(digit);
        QImageWriter writer(path, "bmp");
        if (!writer.write(draw(glyph(digit)))) {
            std::fprintf(stderr, "draw-digits: cannot write %s: %s\n", qPrintable(path),
                         qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
