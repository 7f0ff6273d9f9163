// MainWindow: the four inputs kept in the settings store between runs.

#include "mainwindow/MainWindow.h"

#include "settings/Pref.h"

#include <QLineEdit>

namespace {
// Ties each settings key to its field's accessor, so saving and loading walk one table and use the
// same keys.
struct Setting {
    const char* key;
    QLineEdit* (MainWindow::*field)() const;
};

constexpr Setting kSettings[] = {
    {"Password", &MainWindow::iPassword},
    {"Username", &MainWindow::iUsername},
    {"ToolPath", &MainWindow::iToolPath},
    {"SavePath", &MainWindow::iSavePath},
};
} // namespace

void MainWindow::SavePref() {
    QList<std::pair<QString, QString>> fields;
    for (const Setting& s : kSettings)
        fields.append({QString::fromLatin1(s.key), (this->*s.field)()->text()});
    // All four values reach the store in one call.
    Pref::SetValues(fields);
}

void MainWindow::LoadPref() {
    // A key missing from the store gives empty text.
    for (const Setting& s : kSettings)
        (this->*s.field)()->setText(Pref::Value(QString::fromLatin1(s.key)).value_or(QString()));
}
