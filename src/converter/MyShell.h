#pragma once

#include "platform/FolderItem.h"
#include "platform/Shell.h"

#include <QPointer>
#include <functional>
#include <optional>

class QPlainTextEdit;

// Carries one ffmpeg run: appends ffmpeg's output to the log area, keeps the end of the log in
// view, and reads the total duration and the current position (seconds) out of the output.
// When ffmpeg has ended it ends the window's activity, opens the output file when ffmpeg
// succeeded (or reports that the download failed) and lets go of the log area and the file.
class MyShell : public Shell {
    Q_OBJECT
public:
    // The area that receives the output; while it is none, output events read nothing.
    QPointer<QPlainTextEdit> Log;
    // The output file ffmpeg writes; looked at once, when the run ends.
    std::optional<FolderItem> file;
    // Total length of the input, from ffmpeg's duration line.
    double Duration = 0.0;
    // How far ffmpeg has got, from its latest progress line.
    double Position = 0.0;
    // Ends the window's activity when a run with a file ends; set by the window.
    std::function<void()> OnRunEnded;

    // A colon-separated time ("00:12:34.56") in seconds; every field counts sixty times the
    // next, however many there are. A field without a number counts 0.
    static double TimeToValue(const QString& s);

protected:
    void Event_DataAvailable() override;
    void Event_Completed() override;

    // One chunk of output: decoded, shown at the end of the log area, and parsed.
    void HandleOutput(const QByteArray& bytes);

private:
    // Adds the text at the end of the log area and brings the end into view.
    void Append(const QString& text);

    // The unfinished UTF-8 sequence at the end of the last read, kept until its rest arrives.
    QByteArray unfinishedUtf8_;
};
