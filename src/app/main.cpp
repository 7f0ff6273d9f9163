/*
 * Creates the one QApplication and names it, then hands everything else to Startup::Main.
 */
#include "app/Startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvix Downloader"));
    return Startup::Main();
}
