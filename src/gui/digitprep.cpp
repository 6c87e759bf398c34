#include "main.h"

#include "output/filereplace.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    digitprep::reportWritesPastFileSizeLimit();
    QApplication app(argc, argv);
    // Lets the desktop match the window to data/digitprep.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("digitprep"));
    TForm1 window;
    window.show();
    return app.exec();
}
