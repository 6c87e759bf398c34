#pragma once

// Reading a data file back in tests, and saying where two of them part.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace testsupport {

// The one-hot label the data file holds for digit: "0 0 0 1 0 0 0 0 0 0" for 3, spelled out
// here rather than taken from the code under test.
inline QString oneHotLabel(int digit)
{
    QStringList fields(10, QStringLiteral("0"));
    fields[digit] = QStringLiteral("1");
    return fields.join(QLatin1Char(' '));
}

// The labels (the last 19 characters before CR LF) of the file's lines, in file order.
inline QStringList sampleLabels(const QByteArray &data)
{
    QStringList labels;
    for (const QByteArray &line : data.split('\n'))
        if (!line.isEmpty())
            labels.append(QString::fromLatin1(line.chopped(1).right(19)));
    return labels;
}

// The data file split at CR LF; a line ended any other way keeps its stray bytes and so shows
// up as a mismatch.
inline QStringList dataLines(const QByteArray &bytes)
{
    QStringList result = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

namespace detail {

// A piece of a line for a failure message: control characters shown as escapes, long ones cut.
inline QString shown(const QString &text)
{
    QString result;
    for (const QChar c : text.left(80)) {
        if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c.unicode() < 0x20)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return text.size() > 80 ? result + QStringLiteral("...") : result;
}

// Field `index` (from 0) of a sample line: one of the 256 cells, row by row, or one of the ten
// label positions after them.
inline QString fieldName(qsizetype index)
{
    if (index < 256)
        return QStringLiteral("field %1, cell (%2, %3)").arg(index + 1).arg(index % 16).arg(index / 16);
    return QStringLiteral("field %1, label position %2").arg(index + 1).arg(index - 256);
}

} // namespace detail

// Where two lists of data-file lines first part: the line and the field (fields split at single
// spaces, lines and fields counted from 1), a field too many or too few, or a line too many or
// too few. Empty when the lists are equal.
inline QString dataLinesDifference(const QStringList &actual, const QStringList &expected)
{
    using detail::shown;
    for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i) {
        if (actual[i] == expected[i])
            continue;
        const QStringList got = actual[i].split(QLatin1Char(' '));
        const QStringList want = expected[i].split(QLatin1Char(' '));
        for (qsizetype f = 0; f < qMin(got.size(), want.size()); ++f)
            if (got[f] != want[f])
                return QStringLiteral("line %1, %2: got \"%3\", expected \"%4\"")
                    .arg(i + 1)
                    .arg(detail::fieldName(f), shown(got[f]), shown(want[f]));
        return QStringLiteral("line %1: %2 fields, expected %3 (first %4: \"%5\")")
            .arg(i + 1)
            .arg(got.size())
            .arg(want.size())
            .arg(got.size() > want.size() ? QStringLiteral("extra") : QStringLiteral("missing"),
                 shown(got.size() > want.size() ? got[want.size()] : want[got.size()]));
    }
    if (actual.size() != expected.size())
        return QStringLiteral("%1 lines, expected %2 (first %3: \"%4\")")
            .arg(actual.size())
            .arg(expected.size())
            .arg(actual.size() > expected.size() ? QStringLiteral("extra") : QStringLiteral("missing"),
                 shown(actual.size() > expected.size() ? actual[expected.size()] : expected[actual.size()]));
    return {};
}

// Where the data file `actual` first differs from `expected`, as above, and also when only one
// of them ends its last line with CR LF. Empty exactly when the two are byte for byte the same.
inline QString dataLinesDifference(const QByteArray &actual, const QByteArray &expected)
{
    const QString difference = dataLinesDifference(dataLines(actual), dataLines(expected));
    if (!difference.isEmpty())
        return difference;
    const bool actualEnded = actual.isEmpty() || actual.endsWith("\r\n");
    const bool expectedEnded = expected.isEmpty() || expected.endsWith("\r\n");
    if (actualEnded != expectedEnded)
        return QStringLiteral("line %1: %2")
            .arg(dataLines(actual).size())
            .arg(actualEnded ? QStringLiteral("ends with CR LF, expected no line end")
                             : QStringLiteral("no CR LF at its end"));
    return {};
}

// The data file holding lines, each ended by CR LF, as the run writes it.
inline QByteArray dataFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

// The data file actual against the file expected would be: its bytes, or its lines each ended
// by CR LF.
inline QString dataLinesDifference(const QByteArray &actual, const QStringList &expected)
{
    return dataLinesDifference(actual, dataFileBytes(expected));
}

} // namespace testsupport

// Fails the test with the first difference when two data files (bytes, or lines each ended by
// CR LF) or two lists of data-file lines are not the same. The expected side may hold commas.
#define COMPARE_DATA_LINES(actual, ...)                                                                 \
    do {                                                                                                \
        const QString dataLinesDifference_ = testsupport::dataLinesDifference((actual), (__VA_ARGS__)); \
        QVERIFY2(dataLinesDifference_.isEmpty(), qPrintable(dataLinesDifference_));                     \
    } while (false)
