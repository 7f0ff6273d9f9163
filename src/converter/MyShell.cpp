#include "converter/MyShell.h"

#include "platform/UserInterface.h"
#include "platform/Val.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace {
const QLatin1String ProgressPrefix("frame=");
const QLatin1String TimeMarker(" time=");
const QLatin1String DurationPrefix("  Duration: ");
constexpr qsizetype TimeLength = 11;

// Every CR LF, lone CR and lone LF becomes "\n", so that ffmpeg's progress reports, which end
// in a lone CR, land on lines of their own.
QString UniformLineEndings(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}
} // namespace

double MyShell::TimeToValue(const QString& s) {
    double value = 0.0;
    for (const QString& field : s.split(QLatin1Char(':')))
        value = 60.0 * value + Val(field);
    return value;
}

void MyShell::Event_DataAvailable() {
    if (!Log)
        return;
    HandleOutput(ReadAll());
}

void MyShell::HandleOutput(const QByteArray& bytes) {
    if (!Log)
        return;
    const QString s = UniformLineEndings(decoder_.decode(bytes));

    QTextCursor end(Log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(s);
    QScrollBar* scroll = Log->verticalScrollBar();
    scroll->setValue(scroll->maximum());

    // Each piece is parsed on its own: a line cut by the end of a read counts as two lines.
    for (const QString& line : s.split(QLatin1Char('\n'))) {
        if (line.startsWith(ProgressPrefix)) {
            const qsizetype at = line.indexOf(TimeMarker);
            if (at >= 0)
                Position = TimeToValue(line.mid(at + TimeMarker.size(), TimeLength));
        } else if (line.startsWith(DurationPrefix)) {
            Duration = TimeToValue(line.mid(DurationPrefix.size(), TimeLength));
        }
    }
}

void MyShell::Event_Completed() {
    if (file) {
        if (OnRunEnded)
            OnRunEnded();
        if (file->Exists())
            file->Launch(true);
        else
            MsgBox(QStringLiteral("Failed to download stream."));
        file.reset();
    }
    Log.clear();
}
