#pragma once

// Folders of digit bitmaps whose ink is one filled rectangle, and what a run over such a folder
// must give: its log, its missing-bitmap messages and the data file's lines. The run, the command
// line and the window are tested on the same folders, so a case such as "only 3 and 5 present"
// means the same bitmaps and the same expected output at every layer.

#include "datalines.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString digitPath(const QString &directory, int digit)
{
    return directory + QStringLiteral("/%1.bmp").arg(digit);
}

// Each digit's ink is a rectangle of its own, so a digit processed in another's place shows:
// columns 2 + d to 21 + d and rows 3 to 42 - d of a 40 x 50 picture.
inline QRect rectangleInk(int digit)
{
    return QRect(QPoint(2 + digit, 3), QPoint(21 + digit, 42 - digit));
}

// A 40 x 50 white picture with the given rectangle black, stored as a 24-bit BMP. The crop of
// such a rectangle is black all over, so every one of its 256 cells is ink.
inline bool writeRectangleDigit(const QString &directory, int digit, const QRect &ink)
{
    QImage picture(40, 50, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(ink, Qt::black);
    return picture.save(digitPath(directory, digit), "BMP");
}

inline bool writeRectangleDigit(const QString &directory, int digit)
{
    return writeRectangleDigit(directory, digit, rectangleInk(digit));
}

inline bool writeRectangleDigits(const QString &directory, const QList<int> &digits)
{
    for (int digit : digits)
        if (!writeRectangleDigit(directory, digit))
            return false;
    return true;
}

// The seven log lines of a processed rectangle digit: its number, its bounds and its crop size.
inline QStringList rectangleDigitLog(int digit)
{
    const QRect ink = rectangleInk(digit);
    return {QStringLiteral("-- %1 --").arg(digit),        QStringLiteral("sx=%1").arg(ink.left()),
            QStringLiteral("sy=%1").arg(ink.top()),       QStringLiteral("ex=%1").arg(ink.right()),
            QStringLiteral("ey=%1").arg(ink.bottom()),    QStringLiteral("nw=%1").arg(ink.width() - 1),
            QStringLiteral("nh=%1").arg(ink.height() - 1)};
}

// Its line in the data file, without the line end.
inline QString rectangleDigitLine(int digit)
{
    return QStringLiteral("1.0000 ").repeated(256) + oneHotLabel(digit);
}

// The log of the digits first to last, all present.
inline QStringList rectangleDigitLogs(int first, int last)
{
    QStringList log;
    for (int digit = first; digit <= last; ++digit)
        log += rectangleDigitLog(digit);
    return log;
}

// The data file's lines for the digits first to last, all present.
inline QStringList rectangleDigitLines(int first, int last)
{
    QStringList lines;
    for (int digit = first; digit <= last; ++digit)
        lines.append(rectangleDigitLine(digit));
    return lines;
}

inline QString missingMessage(const QString &directory, int digit)
{
    return digitPath(directory, digit) + QStringLiteral(" NOT FOUND!");
}

// What a run over a folder holding the rectangle digits `present` (and no other bitmap) gives.
struct ExpectedRun
{
    QStringList log;
    QStringList missing;          // the missing-bitmap messages, in order
    QList<int> logLinesAtMissing; // how many log lines come before each of them
    QStringList data;             // the data file's lines

    // The log with each message in its place: right after the line of its digit.
    QStringList logAndMessages() const
    {
        QStringList merged = log;
        for (qsizetype i = missing.size() - 1; i >= 0; --i)
            merged.insert(logLinesAtMissing[i], missing[i]);
        return merged;
    }
};

inline ExpectedRun expectedRun(const QString &directory, const QList<int> &present)
{
    ExpectedRun expected;
    for (int digit = 0; digit <= 9; ++digit) {
        if (present.contains(digit)) {
            expected.log += rectangleDigitLog(digit);
            expected.data += rectangleDigitLine(digit);
        } else {
            expected.log += QStringLiteral("-- %1 --").arg(digit);
            expected.missing += missingMessage(directory, digit);
            expected.logLinesAtMissing += int(expected.log.size());
        }
    }
    return expected;
}

} // namespace testsupport
