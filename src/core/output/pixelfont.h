#pragma once

#include <QImage>
#include <QStringView>

#include <cstdint>

namespace digitprep {

// A 5 x 7 pixel font of the digits, the letters A to Z and a to z, '-', '_' and '.', built in so
// that the sheet's labels look the same on every machine, with or without fonts installed.
namespace pixelfont {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// A glyph and the blank column after it.
constexpr int kAdvance = kGlyphWidth + 1;

// Whether every character of text has a glyph.
bool canDraw(QStringView text);

// The width in pixels of characters glyphs drawn at scale, without the blank after the last.
constexpr int textWidth(int characters, int scale)
{
    return characters > 0 ? (characters * kAdvance - 1) * scale : 0;
}

// Draws text into an 8-bit grey image with its top-left corner at (left, top), each font pixel a
// scale x scale square of ink (0); the pixels between the glyphs' strokes are left as they are.
// Needs canDraw(text) and the text's box within the image.
void drawText(QImage &image, int left, int top, QStringView text, int scale);

} // namespace pixelfont
} // namespace digitprep
