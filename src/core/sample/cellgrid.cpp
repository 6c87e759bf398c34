#include "sample/cellgrid.h"

#include <algorithm>

namespace digitprep {

namespace {


// The part of pixel `pixel` that falls in cell `cell`, in units of 1/cells of a pixel: along an
// axis of `length` pixels cut into `cells` cells, pixel i covers [i*cells, (i+1)*cells) and cell c
// covers [c*length, (c+1)*length).
struct Piece
{
    int pixel;
    int cell;
    std::int64_t length;
};

std::vector<Piece> axisPieces(int length, int cells)
{
    std::vector<Piece> pieces;
    pieces.reserve(std::size_t(length) + std::size_t(cells));
    for (int i = 0; i < length; ++i) {
        const std::int64_t begin = std::int64_t(i) * cells;
        const std::int64_t end = begin + cells;
        for (std::int64_t c = begin / length; c < cells && c * length < end; ++c) {
            const std::int64_t overlap = std::min(end, (c + 1) * length) - std::max(begin, c * length);
            if (overlap > 0)
                pieces.push_back({i, int(c), overlap});
        }
    }
    return pieces;
}

} // namespace

CellGrid::CellGrid(int size, std::int64_t area, bool grey)
    : size_(size), grey_(grey), area_(area), ink_(std::size_t(size) * std::size_t(size), 0)
{
}

int CellGrid::roundedShare(int x, int y, int scale) const
{
    const std::int64_t covered = ink(x, y);
    if (covered <= 0)
        return 0;
    // round(scale * covered / area) with halves up; the product outgrows 64 bits for large crops.
    using Wide = unsigned __int128;
    const Wide twice = Wide(2) * Wide(area_);
    const int rounded = int((Wide(2) * Wide(scale) * Wide(covered) + Wide(area_)) / twice);
    return std::max(rounded, 1);
}

CellGrid reduceCropToCells(const GrayPlane &source, int left, int top, int width, int height, int size,
                           bool grey)
{
    if (width <= 0 || height <= 0)
        return CellGrid(size, 1, grey);
    CellGrid cells(size, std::int64_t(width) * std::int64_t(height), grey);
    const std::vector<Piece> columns = axisPieces(width, size);
    const std::vector<Piece> rows = axisPieces(height, size);

    // A source row's black pixels are summed per cell column first, then that row of sums is
    // added to the one or more cell rows the source row falls in, weighted by its share of each.
    std::vector<std::int64_t> rowInk(static_cast<std::size_t>(size));
    auto rowPiece = rows.cbegin();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *pixels = source.row(top + y) + left;
        std::fill(rowInk.begin(), rowInk.end(), 0);
        bool anyBlack = false;
        for (const Piece &piece : columns)
            if (pixels[piece.pixel] <= kBlackAtMost) {
                rowInk[std::size_t(piece.cell)] += piece.length;
                anyBlack = true;
            }
        for (; rowPiece != rows.cend() && rowPiece->pixel == y; ++rowPiece)
            if (anyBlack)
                for (int cx = 0; cx < size; ++cx)
                    cells.addInk(cx, rowPiece->cell, rowPiece->length * rowInk[std::size_t(cx)]);
    }
    return cells;
}

QString cellGridText(const CellGrid &cells)
{
    QByteArray text;
    text.reserve(cells.size() * cells.size() * 7);
    for (int y = 0; y < cells.size(); ++y)
        for (int x = 0; x < cells.size(); ++x) {
            const int share = cells.grey() ? cells.roundedShare(x, y, 10000)
                                           : (cells.isInk(x, y) ? 10000 : 0);
            const char field[] = {char('0' + share / 10000),
                                  '.',
                                  char('0' + share / 1000 % 10),
                                  char('0' + share / 100 % 10),
                                  char('0' + share / 10 % 10),
                                  char('0' + share % 10),
                                  ' '};
            text.append(field, sizeof field);
        }
    return QString::fromLatin1(text);
}

} // namespace digitprep
