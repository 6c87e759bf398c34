#pragma once

// Runs the built digitprep-batch from the outside and builds the folders it works on.

#include "datalines.h"
#include "rectangledigits.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace clitest {

// The digit folders, expected runs and data-file comparisons the run, command-line and window
// tests share.
using namespace testsupport;

inline QString batchProgram()
{
    return QStringLiteral(DIGITPREP_BATCH);
}

inline QString sampleDigitPath(int digit)
{
    return QStringLiteral(DIGITPREP_SAMPLE_DIGITS "/%1.bmp").arg(digit);
}

inline QString gridImagePath(const QString &directory, int digit)
{
    return directory + QStringLiteral("/16x16-%1.bmp").arg(digit);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Text split at "\n", without the empty piece after a final line end.
inline QStringList lines(const QByteArray &bytes)
{
    QString text = QString::fromLocal8Bit(bytes);
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Where two line lists part, for failure messages; empty when they are equal.
inline QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i])
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"")
                .arg(i + 1)
                .arg(actual[i].left(120), expected[i].left(120));
    if (actual.size() != expected.size())
        return QStringLiteral("got %1 lines, expected %2 (first extra: \"%3\")")
            .arg(actual.size())
            .arg(expected.size())
            .arg(actual.size() > expected.size() ? actual[expected.size()].left(120)
                                                 : expected[actual.size()].left(120));
    return {};
}

struct BatchResult
{
    bool finished = false; // ended by itself, not crashed and not timed out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// inChild, when given, runs in the new process just before the program starts.
inline BatchResult runBatch(const QString &workingDirectory, const QStringList &arguments,
                            const QString &program = batchProgram(),
                            QProcess::ProcessChannelMode channels = QProcess::SeparateChannels,
                            const std::function<void()> &inChild = {})
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(channels);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    BatchResult result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

struct NpyArray
{
    QByteArray header;
    QByteArray data;
};

// The header dictionary and data of a NumPy file, read as its format describes.
inline NpyArray readNpy(const QByteArray &bytes)
{
    NpyArray array;
    if (bytes.size() < 10 || !bytes.startsWith(QByteArray("\x93NUMPY\x01\x00", 8)))
        return array;
    const int headerLength = quint8(bytes[8]) | quint8(bytes[9]) << 8;
    array.header = bytes.mid(10, headerLength);
    array.data = bytes.mid(10 + headerLength);
    return array;
}

inline QString debianPython()
{
    return QStringLiteral("/usr/bin/python3");
}

// Arguments written as plain literals.
inline QStringList args(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

} // namespace clitest
