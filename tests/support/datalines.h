#pragma once

// Reading a data file back in tests.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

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
