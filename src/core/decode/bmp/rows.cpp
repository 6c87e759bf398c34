/*
 * Walks the stored rows once, front to back, converting each straight into its place in the
 * target, so the reader must start at the first stored row.
 */
#include "decode/bmp/rows.h"

#include "decode/rowconverter.h"

#include <algorithm>

namespace digitprep {

void decodeUncompressedRows(const BmpLayout &layout, BmpBlockReader &reader, DecodeTarget &target)
{
    const RowConverter converter(layout);
    const int bits = layout.bitsPerPixel;
    // A row wider than a block is converted in pieces that start on whole bytes.
    const std::int64_t piecePixels = kBmpReadBlockBytes * 8 / bits / 8 * 8;
    const std::int64_t padding = layout.stride - layout.rowBytes;

    for (int stored = 0; stored < layout.height; ++stored) {
        const int y = layout.topDown ? stored : layout.height - 1 - stored;
        std::uint8_t *row = target.row(y);
        for (std::int64_t x = 0; x < layout.width; x += piecePixels) {
            const int count = int(std::min<std::int64_t>(piecePixels, layout.width - x));
            // Only a row's last piece can end inside a byte: 10 pixels of 1 bit take 2 bytes.
            converter.convert(reader.next((std::int64_t(count) * bits + 7) / 8), row + x, count);
        }
        target.rowDone(y);
        // The reader's data ends at the last row's last pixel, so padding is skipped only between
        // rows: 3 pixels of 24 bits fill 9 bytes, then 3 are passed over.
        if (padding > 0 && stored + 1 < layout.height)
            reader.next(padding);
    }
}

} // namespace digitprep
