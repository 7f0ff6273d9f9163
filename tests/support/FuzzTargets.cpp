/*
 * Four fuzz targets, each taking raw bytes, cutting them at 0xFF into the inputs a function needs,
 * running the program's parsing code on them and checking rules its results must keep. A broken
 * rule goes to the handler set by SetViolationHandler when there is one; otherwise it is printed
 * and the process aborts. Parts that short inputs lack get realistic defaults, so even short
 * inputs reach the code under test. All lists the targets by name.
 */
#include "FuzzTargets.h"

#include "converter/MyShell.h"
#include "mainwindow/SiteModule.h"
#include "mainwindow/StatusLine.h"
#include "platform/Val.h"

#include <QByteArray>
#include <QList>
#include <QPlainTextEdit>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
// A function-local static is built on first use, so the handler exists whichever call comes first;
// it stays empty until set.
FuzzTargets::ViolationHandler& Handler() {
    static FuzzTargets::ViolationHandler handler;
    return handler;
}

// With a handler set, a broken rule is reported and the target goes on with its remaining checks;
// without one the first broken rule ends the process.
void Check(bool holds, const char* rule) {
    if (holds)
        return;
    if (Handler()) {
        Handler()(QString::fromUtf8(rule));
        return;
    }
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

// The input cut at 0xFF into at most maxParts parts (the last part keeps any further 0xFF).
QList<QByteArray> Parts(const uint8_t* data, size_t size, qsizetype maxParts) {
    // Example: the bytes a, 0xFF, b, 0xFF, c with maxParts 2 give "a" and then b, 0xFF, c. There
    // is always at least one part, even for empty input, which is why the targets read parts[0]
    // without a check.
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    // The loop stops while one slot is still free, leaving room for the final append, so the count
    // never passes maxParts.
    while (parts.size() + 1 < maxParts) {
        const qsizetype at = all.indexOf('\xff', from);
        if (at < 0)
            break;
        parts.append(all.mid(from, at - from));
        from = at + 1;
    }
    parts.append(all.mid(from));
    return parts;
}

// An index past the end, as when the input held too few 0xFF bytes, takes the fallback.
QByteArray PartOr(const QList<QByteArray>& parts, qsizetype i, const char* fallback) {
    return i < parts.size() ? parts[i] : QByteArray(fallback);
}

const QString VideoLinkMarker = QString::fromUtf8("DoZedo-Video-Link für QT:");
const QString StreamMarker = QStringLiteral("RESOLUTION=1280x720");

// Code units below 0x20 and 0x7f count as control characters.
bool HasControlCharacter(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A runner whose output handler can be fed directly.
class FeedShell : public MyShell {
public:
    using MyShell::HandleOutput;
};

// duration and position are read from the shell after feeding; log is the text of its log area.
struct ConverterResult {
    double duration = 0.0;
    double position = 0.0;
    QString log;
};

// A new shell and log area on each call, so two feeds of the same output can be compared.
ConverterResult Feed(const QList<QByteArray>& chunks) {
    QPlainTextEdit log;
    FeedShell shell;
    shell.Log = &log;
    for (const QByteArray& chunk : chunks)
        shell.HandleOutput(chunk);
    return {shell.Duration, shell.Position, log.toPlainText()};
}

// NaN never equals itself, so two NaNs count as the same here.
bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace

namespace FuzzTargets {

// Replaces any earlier handler; an empty one brings back print and abort.
void SetViolationHandler(ViolationHandler handler) {
    Handler() = std::move(handler);
}

// The page bytes come first, then an optional content type that defaults to UTF-8 HTML.
int MemberPage(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Parts(data, size, 2);
    const QString contentType = QString::fromLatin1(PartOr(parts, 1, "text/html; charset=utf-8"));
    const QString page = SiteModule::DecodeBody(parts[0], contentType);
    const QString link = SiteModule::FindVideoLink(page);
    const qsizetype marker = page.indexOf(VideoLinkMarker);
    if (link.isEmpty()) {
        // Only a failed search gives no link: no marker, no "http" behind it, or no quote.
        const qsizetype http = marker < 0 ? -1 : page.indexOf(QLatin1String("http"), marker);
        // The search is redone by hand: the first marker, the first http after it, the first
        // double quote after that; an empty link is allowed only when one of these is missing.
        Check(http < 0 || page.indexOf(QLatin1Char('"'), http) < 0,
              "a page with marker, http and quote gives a link");
        return 0;
    }
    Check(marker >= 0, "a link comes only from a page with the marker");
    Check(link.startsWith(QLatin1String("http")), "the link begins with http");
    Check(!link.contains(QLatin1Char('"')), "the link holds no double quote");
    const qsizetype start = page.indexOf(QLatin1String("http"), marker);
    // Comparing one character more than the link against the link plus a quote shows that the link
    // ends exactly at the first quote after that http.
    Check(page.mid(start, link.size() + 1) == link + QLatin1Char('"'),
          "the link runs from the first http behind the marker to the next double quote");
    return 0;
}

// The parts are the playlist, its content type, and the address it was read from, which
// UsableStreamURL gets along with the line.
int Playlist(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Parts(data, size, 3);
    const QString contentType =
        QString::fromLatin1(PartOr(parts, 1, "application/vnd.apple.mpegurl"));
    const QString address =
        QString::fromUtf8(PartOr(parts, 2, "http://127.0.0.1:8080/video/master.m3u8"));
    const QString text = SiteModule::DecodeBody(parts[0], contentType);
    const QString line = SiteModule::FindStreamURL(text);
    Check(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')),
          "the stream line holds no line break");
    if (!line.isEmpty())
        Check(text.contains(StreamMarker), "a stream line comes only from a matching playlist");

    const QString url = SiteModule::UsableStreamURL(line, address);
    if (url.isEmpty())
        return 0;
    const QUrl parsed(url);
    Check(parsed.isValid(), "an accepted stream URL is a valid address");
    Check(parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"),
          "an accepted stream URL is http or https");
    Check(!parsed.host().isEmpty(), "an accepted stream URL names a host");
    Check(!HasControlCharacter(url), "an accepted stream URL holds no control character");
    // Feeding the result back with an unrelated address must return it unchanged, so an accepted
    // URL no longer depends on the address.
    Check(SiteModule::UsableStreamURL(url, QStringLiteral("http://elsewhere.invalid/x")) == url,
          "an accepted stream URL is accepted again unchanged, wherever it is read");
    if (!QUrl(line).isRelative())
        Check(url == line, "an absolute stream line is used unchanged");
    return 0;
}

int ConverterOutput(const uint8_t* data, size_t size) {
    // With no limit every 0xFF ends a chunk, and each chunk stands for one read of the converter's
    // output.
    const QList<QByteArray> chunks = Parts(data, size, std::numeric_limits<qsizetype>::max());
    const ConverterResult split = Feed(chunks);
    Check(!split.log.contains(QLatin1Char('\r')), "the log area holds no CR");

    // What the progress display does with the parsed values on a status tick.
    if (split.duration > 0.0) {
        // The results are discarded; the calls only have to complete on whatever parsing produced,
        // NaN or huge values included.
        const double fraction = split.position / split.duration;
        (void)StatusLine::Step(fraction);
        (void)StatusLine::Text(fraction, 12.5);
    }

    // Reads that end between lines see what one read of the whole output sees; a read that
    // ends between CR and LF is the one place where the log may differ (one line more).
    bool endsBetweenLines = true;
    bool cutsCrLf = false;
    // The last chunk is skipped, since the end of the output is no boundary between reads.
    for (qsizetype i = 0; i + 1 < chunks.size(); ++i) {
        const QByteArray& chunk = chunks[i];
        endsBetweenLines = endsBetweenLines && (chunk.isEmpty() || chunk.endsWith('\n'));
        // An empty chunk in between joins its neighbours.
        qsizetype next = i + 1;
        while (next + 1 < chunks.size() && chunks[next].isEmpty())
            ++next;
        // next stops at the last chunk at the latest, so the index stays valid even when all later
        // chunks are empty.
        cutsCrLf = cutsCrLf || (chunk.endsWith('\r') && chunks[next].startsWith('\n'));
    }
    if (chunks.size() > 1 && !cutsCrLf) {
        // Joining with no separator rebuilds the output without the 0xFF bytes, as one read.
        const ConverterResult whole = Feed({chunks.join()});
        Check(split.log == whole.log, "the log does not depend on where reads end");
        if (endsBetweenLines) {
            Check(Same(split.duration, whole.duration),
                  "the duration does not depend on reads that end between lines");
            Check(Same(split.position, whole.position),
                  "the position does not depend on reads that end between lines");
        }
    }

    // The time and number rules on the text of each chunk.
    for (const QByteArray& chunk : chunks) {
        // At most 64 bytes, decoded as UTF-8, keep each number and time check short.
        const QString text = QString::fromUtf8(chunk.left(64));
        const double value = Val(text);
        Check(std::isfinite(value), "Val gives a finite number");
        Check(Same(Val(QStringLiteral(" \t") + text), value), "Val skips leading blanks");
        // Only text without colons is tied to Val; on the rest TimeToValue only has to return.
        const double time = MyShell::TimeToValue(text);
        if (!text.contains(QLatin1Char(':')))
            Check(Same(time, value), "a time without colons is its number");
    }
    return 0;
}

// The user name comes first, then an optional password that is empty by default.
int FormBody(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Parts(data, size, 2);
    const QString username = QString::fromUtf8(parts[0]);
    const QString password = QString::fromUtf8(PartOr(parts, 1, ""));
    const QByteArray body = SiteModule::FormBody(username, password);

    // char may be signed, so bytes from 0x80 up are then negative and also fail the lower bound.
    for (char c : body)
        Check(c > 0x20 && c < 0x7f, "the body is printable ASCII");
    const QList<QByteArray> fields = body.split('&');
    Check(fields.size() == 3, "the body has exactly three fields");
    if (fields.size() != 3)
        return 0;
    Check(fields[0].startsWith("plususername=") && fields[1].startsWith("pluspassword=") &&
              fields[2] == "submit=submit",
          "the fields are plususername, pluspassword and submit, in this order");
    // 13 is the length of both prefixes, plususername= and pluspassword=.
    const QByteArray user = fields[0].mid(13);
    const QByteArray pass = fields[1].mid(13);
    for (const QByteArray* value : {&user, &pass})
        Check(!value->contains('=') && !value->contains('+'),
              "a field value holds no '=' and no '+'");
    // Decoding must give back the trimmed input, so only surrounding whitespace may be dropped.
    Check(QByteArray::fromPercentEncoding(user) == username.trimmed().toUtf8(),
          "decoding the user name gives the trimmed user name");
    Check(QByteArray::fromPercentEncoding(pass) == password.trimmed().toUtf8(),
          "decoding the password gives the trimmed password");
    return 0;
}

// Built once on the first call; each entry pairs a target's name with its function.
const std::vector<Target>& All() {
    static const std::vector<Target> targets = {{"member_page", &MemberPage},
                                                {"playlist", &Playlist},
                                                {"converter_output", &ConverterOutput},
                                                {"form_body", &FormBody}};
    return targets;
}

} // namespace FuzzTargets
