#pragma once

#include <QString>

namespace digitprep {

// What each program prints before any run or window, under its own name.

// Prints text (an answer to --help or --version) on standard output; a failure to write all of
// it is reported on standard error as "PROGRAM: cannot write standard output: REASON". Returns
// the exit status: 0, or 1 after such a failure.
int printAnswer(const char *program, const char *text);

// "PROGRAM: PROBLEM" on standard error: a failure said under the program's name.
void printProblem(const char *program, const QString &problem);

// "PROGRAM: PROBLEM" and "Try 'PROGRAM --help' for more information." on standard error. Returns
// the exit status of bad usage, 2.
int printBadUsage(const char *program, const QString &problem);

// Flushes standard output: empty when everything written to it so far went out, else the reason.
QString flushStandardOutput();

} // namespace digitprep
