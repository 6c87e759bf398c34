#include "nosettings.h"

#include <QSettings>

void keepNoSettings()
{
    // No one, root included, can make a file below /dev/null.
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}
