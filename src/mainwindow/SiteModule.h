#pragma once

#include "BuildSettings.h"

#include <QByteArray>
#include <QString>

// The HTTP side of a download: log in to the web site, cut the video link out of the member
// page, fetch that link (an HLS master playlist) with the log-in's cookies and pick the address
// of the 1280x720 stream.
namespace SiteModule {
// Runs the whole sequence against the site at siteHost (a host name, optionally ":port").
// Answers the stream URL, or empty text after one message box has named the failure. When the
// application quits during a transfer, it answers empty text without a message box.
QString GetStreamURL(const QString& username, const QString& password,
                     const QString& siteHost = QString::fromUtf8(BuildSettings::SiteHost));

// The video link behind the marker of the member page, or empty text.
QString FindVideoLink(const QString& page);

// The line after the last playlist line (the final line excepted) that names the 1280x720
// variant, unchanged; empty text when there is none.
QString FindStreamURL(const QString& playlist);

// The log-in form body: the user name and the password, each trimmed and percent-encoded.
QByteArray FormBody(const QString& username, const QString& password);

// A response body as text: the charset of the Content-Type when it names one; otherwise UTF-8,
// or Latin-1 when the bytes are not valid UTF-8.
QString DecodeBody(const QByteArray& body, const QString& contentType);

// The stream line as an address the converter can read: an absolute http or https address is
// kept unchanged, a relative one is resolved against the playlist's address; anything else
// (another scheme, a blank line, no host, a control character) answers empty text.
QString UsableStreamURL(const QString& line, const QString& playlistAddress);
} // namespace SiteModule
