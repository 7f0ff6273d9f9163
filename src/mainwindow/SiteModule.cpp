/*
 * GetStreamURL runs two transfers on one HttpClient. The first is a POST of FormBody to the status
 * page, and FindVideoLink searches its decoded body. The second is a GET of that link;
 * FindStreamURL searches its decoded body, and UsableStreamURL checks the line or resolves it
 * against the client's final address. Each transfer ends in TransferPassed, and each failing step
 * shows at most one message box before answering empty text. DecodeBody chooses the text encoding
 * from the Content-Type before any search runs.
 */
#include "mainwindow/SiteModule.h"

#include "platform/HttpClient.h"
#include "platform/UserInterface.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace {
// Both markers are matched exactly and case-sensitively. The video-link marker contains a
// non-ASCII letter, so the page must have been decoded with its right charset for the marker to be
// found.
const QString VideoLinkMarker = QString::fromUtf8("DoZedo-Video-Link für QT:");
const QString StreamMarker = QStringLiteral("RESOLUTION=1280x720");

// Ends a transfer: true when it succeeded with status 200. A failure shows its message, except
// a transfer cancelled because the application is quitting, which shows nothing.
bool TransferPassed(HttpClient& client, const QString& errorPrefix) {
    // Cancelled is checked before the return code, so a transfer stopped on quit stays silent
    // whatever code it ended with.
    const int rc = client.Perform();
    if (client.Cancelled())
        return false;
    if (rc != 0) {
        MsgBox(errorPrefix + QString::number(rc) + QLatin1Char(' ') + client.LasterrorText());
        return false;
    }
    const long status = client.GetInfoResponseCode();
    // Any status other than exactly 200 fails, other 2xx codes included.
    if (status != 200) {
        MsgBox(QStringLiteral("Got HTTP error: ") + QString::number(status));
        return false;
    }
    return true;
}

// The charset parameter of a Content-Type value, lower case, or empty.
QString CharsetOf(const QString& contentType) {
    // Part 0 is the media type, so parameters start at index 1. For text/html; Charset="UTF-8" the
    // loop strips the quotes and answers utf-8.
    const QStringList parts = contentType.split(QLatin1Char(';'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        if (!part.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            continue;
        // Eight characters skip the "charset=" prefix, whatever its case.
        QString name = part.mid(8).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
            name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        return name.toLower();
    }
    return {};
}

// Decodes strictly; no value when the bytes are not valid in that encoding.
std::optional<QString> DecodeStrictly(const QByteArray& body, QStringConverter::Encoding e) {
    // hasError reports any sequence in the body that is invalid in that encoding, and the decoded
    // text is then thrown away.
    QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

namespace SiteModule {

// toPercentEncoding also encodes '&', '=' and '+', so a password a&b=c is sent as a%26b%3Dc and
// stays one field value.
QByteArray FormBody(const QString& username, const QString& password) {
    return QByteArrayLiteral("plususername=") + QUrl::toPercentEncoding(username.trimmed()) +
           QByteArrayLiteral("&pluspassword=") + QUrl::toPercentEncoding(password.trimmed()) +
           QByteArrayLiteral("&submit=submit");
}

QString DecodeBody(const QByteArray& body, const QString& contentType) {
    const QString charset = CharsetOf(contentType);
    // Every charset name in this list is decoded with fromLatin1.
    static const QStringList latin1Names = {
        QStringLiteral("iso-8859-1"),   QStringLiteral("iso8859-1"), QStringLiteral("latin1"),
        QStringLiteral("latin-1"),      QStringLiteral("us-ascii"),  QStringLiteral("ascii"),
        QStringLiteral("windows-1252"), QStringLiteral("cp1252")};
    if (latin1Names.contains(charset))
        return QString::fromLatin1(body);
    // Any other named charset is tried through QStringDecoder, and a name it does not know falls
    // through to the UTF-8 test. A page labelled utf-8 also goes through the strict test, so
    // invalid bytes in it fall back to Latin-1.
    if (!charset.isEmpty() && charset != QLatin1String("utf-8") &&
        charset != QLatin1String("utf8")) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    if (auto text = DecodeStrictly(body, QStringConverter::Utf8))
        return *text;
    return QString::fromLatin1(body);
}

QString FindVideoLink(const QString& page) {
    // The link starts at the first "http" after the marker and ends just before the next double
    // quote. A missing marker, a missing "http" or a missing closing quote each give empty text.
    const qsizetype marker = page.indexOf(VideoLinkMarker);
    if (marker < 0)
        return {};
    const qsizetype start = page.indexOf(QLatin1String("http"), marker);
    if (start < 0)
        return {};
    const qsizetype quote = page.indexOf(QLatin1Char('"'), start);
    if (quote < 0)
        return {};
    return page.mid(start, quote - start);
}

QString FindStreamURL(const QString& playlist) {
    QString text = playlist;
    // CRLF is replaced first, then lone CR, so each line break of either kind becomes exactly one
    // newline and no empty lines appear between lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString result;
    // i + 1 < size keeps lines[i + 1] in range, and a later match overwrites an earlier one.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains(StreamMarker))
            result = lines[i + 1];
    return result;
}

QString UsableStreamURL(const QString& line, const QString& playlistAddress) {
    if (line.trimmed().isEmpty())
        return {};
    // A control character makes no address, and a NUL would cut the converter's argument.
    for (const QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    // A line that QUrl cannot parse is rejected here, before any check of scheme or host.
    const QUrl url(line);
    if (!url.isValid())
        return {};
    const auto usable = [](const QUrl& u) {
        return (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) &&
               !u.host().isEmpty();
    };
    // An absolute line is answered exactly as written. A relative one, such as v720/index.m3u8
    // from a playlist at .../master.m3u8, resolves to v720/index.m3u8 in the same folder and is
    // answered fully encoded.
    if (!url.isRelative())
        return usable(url) ? line : QString();
    const QUrl resolved = QUrl(playlistAddress).resolved(url);
    return usable(resolved) ? resolved.toString(QUrl::FullyEncoded) : QString();
}

QString GetStreamURL(const QString& username, const QString& password, const QString& siteHost) {
    // The site is always reached over plain http, at siteHost.
    const QString site = QStringLiteral("http://") + siteHost;
    const QString statusPage = site + QStringLiteral("/status/");
    const QString contentTypeLine =
        QStringLiteral("Content-Type: application/x-www-form-urlencoded");
    const QString originLine = QStringLiteral("Origin: ") + site;
    const QString acceptLine =
        QStringLiteral("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    const QString refererLine = QStringLiteral("Referer: ") + statusPage;
    const QString languageLine = QStringLiteral("Accept-Language: de-de");

    HttpClient client;
    client.YieldTime(true);
    client.OptionConnectionTimeout(10);
    client.OptionCookieFile(QString());
    client.OptionURL(statusPage);
    client.OptionPost(true);
    client.OptionPostFields(FormBody(username, password));
    client.SetOptionHTTPHeader(
        {contentTypeLine, originLine, acceptLine, refererLine, languageLine});
    // Up to three redirects are followed on each transfer.
    client.OptionFollowLocation(true);
    client.OptionMaxRedirs(3);
    client.CollectOutputData(true);

    if (!TransferPassed(client, QStringLiteral("Failed to query website: ")))
        return {};
    // The body is decoded before the search, so the marker's non-ASCII letter matches whatever
    // charset the page declares.
    const QString link = FindVideoLink(DecodeBody(client.OutputData(), client.ContentType()));
    if (link.isEmpty()) {
        MsgBox(QString::fromUtf8("DoZedo-Video-Link für QT nicht gefunden."));
        return {};
    }

    // Setting a body switches the handle to POST; switching POST off after it makes the
    // playlist request a GET without a body.
    client.OptionPostFields(QByteArray());
    client.OptionPost(false);
    // The playlist request drops the form's Content-Type header and keeps the other four headers.
    client.SetOptionHTTPHeader({originLine, acceptLine, refererLine, languageLine});
    client.OptionURL(link);
    if (!TransferPassed(client, QStringLiteral("Failed to download file: ")))
        return {};

    const QString line = FindStreamURL(DecodeBody(client.OutputData(), client.ContentType()));
    // A relative stream line is resolved against the address the client reports after the second
    // transfer, not against the link as it was found.
    const QString streamURL = UsableStreamURL(line, client.EffectiveURL());
    if (streamURL.isEmpty()) {
        MsgBox(QStringLiteral("Failed to find stream URL."));
        return {};
    }
    return streamURL;
}

} // namespace SiteModule
