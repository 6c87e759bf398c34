#pragma once

#include <QString>

#include <chrono>

// One line on standard error, when that is a terminal, that shows how far a long run has come
// and is redrawn in place: "folders 120 of 1000, 1195 samples, 2410 samples/s, 0:03 left". Its
// figures change at most ten times a second; it is taken away before other text goes to the
// terminal, drawn again after it, and taken away at the end.
class ProgressLine
{
public:
    // Inactive (every call does nothing) unless standard error is a terminal.
    explicit ProgressLine(qint64 folders);

    // Redraws the line if it is due.
    void update(qint64 foldersDone, qint64 samples);
    // Takes the line away until the next update, so that other text can be written.
    void hide();

private:
    using Clock = std::chrono::steady_clock;

    QString text(qint64 foldersDone, qint64 samples, double seconds) const;

    bool active_ = false;
    bool shown_ = false;
    qint64 folders_ = 0;
    Clock::time_point start_;
    Clock::time_point drawn_;
};
