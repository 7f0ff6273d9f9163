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

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that the byte begins; 1 for a byte that begins none.
qsizetype SequenceLength(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    return c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
}

// The number of bytes at the end that begin a UTF-8 sequence without finishing it: 0 when the
// bytes end with a whole character, or with bytes that cannot begin one.
qsizetype UnfinishedUtf8Tail(const QByteArray& bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const char c = bytes[bytes.size() - back];
        if (IsContinuation(c))
            continue; // its lead byte lies further back
        return SequenceLength(c) > back ? back : 0;
    }
    return 0;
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
    // A character cut by the end of a read is held back until its rest arrives. It belongs to
    // the end of the earlier read's text, so this read's lines stay its own. (A stateful
    // QStringDecoder would hold it too, but drops the byte after a sequence that turns out to
    // be broken.)
    QByteArray data = bytes;
    QString earlierEnd;
    if (!unfinishedUtf8_.isEmpty()) {
        const qsizetype missing = SequenceLength(unfinishedUtf8_[0]) - unfinishedUtf8_.size();
        qsizetype taken = 0;
        while (taken < missing && taken < data.size() && IsContinuation(data[taken]))
            ++taken;
        unfinishedUtf8_ += data.left(taken);
        data.remove(0, taken);
        // Whole, or broken off by a byte that cannot continue it; otherwise this read ended
        // before the character did, and it is held on.
        if (taken == missing || !data.isEmpty()) {
            earlierEnd = QString::fromUtf8(unfinishedUtf8_);
            unfinishedUtf8_.clear();
        }
    }
    const qsizetype tail = UnfinishedUtf8Tail(data);
    unfinishedUtf8_ += data.right(tail);
    data.chop(tail);
    const QString s = UniformLineEndings(QString::fromUtf8(data));

    Append(earlierEnd + s);

    // Each chunk is parsed on its own: a line cut by the end of a read counts as two lines.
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

void MyShell::Append(const QString& text) {
    QTextCursor end(Log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    QScrollBar* scroll = Log->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void MyShell::Event_Completed() {
    // A character whose rest never came is shown as broken.
    if (Log && !unfinishedUtf8_.isEmpty())
        Append(QString::fromUtf8(unfinishedUtf8_));
    unfinishedUtf8_.clear();
    if (file) {
        if (OnRunEnded)
            OnRunEnded();
        // A run that ends while the program is ending (Quit, the window closed, a signal) leaves
        // its file where it is, whether it was stopped or ended by itself meanwhile: nothing is
        // opened and nobody is asked anything on the way out. A run that failed (a status other
        // than 0, or a signal from elsewhere) is reported like a missing file: what it left
        // behind is no finished download and is not opened, but it stays where it is.
        if (!EndsWithTheProgram()) {
            if (Succeeded() && file->Exists())
                file->Launch(true);
            else
                MsgBox(QStringLiteral("Failed to download stream."));
        }
        file.reset();
    }
    Log.clear();
}
