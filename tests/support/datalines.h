#pragma once

// Reading a data file back in tests.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

} // namespace testsupport
