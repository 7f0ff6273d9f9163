// MainWindow: the download step, from the four inputs to a running converter.

#include "mainwindow/MainWindow.h"

#include "converter/MyShell.h"
#include "mainwindow/ConverterArguments.h"
#include "mainwindow/SiteModule.h"
#include "mainwindow/UtilModule.h"
#include "platform/Clock.h"
#include "platform/FolderItem.h"
#include "platform/RuntimeException.h"
#include "platform/UserInterface.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
// The output file: a text with "/" is a path, any other text a name on the Desktop.
std::optional<FolderItem> OutputItem(const QString& typed) {
    if (typed.contains(QLatin1Char('/')))
        return GetFolderItem(typed);
    const FolderItem desktop = SpecialFolder::Desktop();
    if (!desktop.Exists())
        return std::nullopt;
    return desktop.Child(typed);
}
} // namespace

bool MainWindow::Start() {
    try {
        const QString password = iPassword()->text();
        const QString username = iUsername()->text();
        const QString toolPath = iToolPath()->text();
        const QString savePath = iSavePath()->text();
        const std::pair<const QString&, const char*> required[] = {
            {password, "Kein Passwort?"},
            {username, "Kein Benutzername?"},
            {toolPath, "Kein Pfad für ffmpeg?"},
            {savePath, "Kein Speicherpfad?"},
        };
        for (const auto& [text, message] : required) {
            if (text.isEmpty()) {
                MsgBox(QString::fromUtf8(message));
                return false;
            }
        }

        const std::optional<FolderItem> converter = GetFolderItem(toolPath);
        if (!converter || !converter->Exists()) {
            MsgBox(QStringLiteral("ffmpeg Pfad ist falsch."));
            return false;
        }

        std::optional<FolderItem> output = OutputItem(savePath);
        if (!output) {
            MsgBox(QStringLiteral("Speicherpfad ist falsch."));
            return false;
        }
        if (output->Exists()) {
            const QString path = output->NativePath();
            UtilModule::MoveFileToTrash(*output);
            output = FolderItem(path);
            // An old file that could not be moved would stop ffmpeg, and the end of the run
            // would then open the old file as if it were the new one.
            if (output->Exists()) {
                MsgBox(QStringLiteral("Speicherpfad ist falsch."));
                return false;
            }
        }

        const QString streamURL = SiteModule::GetStreamURL(username, password, SiteHost);
        if (streamURL.isEmpty())
            return false;
        // The window was closed while the site was being asked: start nothing.
        if (closed)
            return false;

        StartTime = Microseconds();
        Info()->setText(QStringLiteral("Downloading..."));
        Sh = std::make_shared<MyShell>();
        Sh->Mode = 1;
        Sh->Log = Log();
        Sh->file = output;
        Sh->OnRunEnded = [] {
            // The window may be gone by the time the converter ends (the program quitting);
            // its lock went with it then, and no new window is built for it.
            if (MainWindow* window = MainWindow::ExistingInstance())
                window->ActivityEnd();
        };
        Sh->Execute(converter->NativePath(), ConverterArguments(streamURL, output->NativePath()));
        ActivityStart();
        return true;
    } catch (const RuntimeException& e) {
        MsgBox(FullTypeName(e) + QStringLiteral(": ") + e.Message());
        return false;
    }
}
