#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A stand-in for the web site on 127.0.0.1 with a free port, served from a thread of its own.
//
//   TestSite site;                       // listens at once; stops in the destructor
//   site.SetAccount("alice", "secret");
//   SiteModule::GetStreamURL("alice", "secret", site.Host());
//   site.Faults();                       // what was wrong with the log-in or playlist request
//
// Its pages:
// - POST /status/: the log-in. The request is checked (method, form body with the account,
//   the five header lines in order, no User-Agent); a log-in with the right account gets a
//   session cookie. The answer is the member page (default: a page linking PlaylistURL()), a
//   refusal page without the marker when the account is wrong, or what SetLoginAnswer says.
// - GET PlaylistPath(): the master playlist; demands the session cookie (403 without it) and
//   checks the four header lines.
// - GET or POST of a path set with SetRoute: the answer given there.
// - GET under a prefix given to ServeFolder: the files of that folder, optionally throttled.
// - /hop/...: the inner steps of Answer::Redirect chains.
// Every request is recorded with its header lines in the order they came.
class TestSite {
public:
    struct Request {
        QString method;
        QString path;   // without the query
        QString target; // as sent, with the query
        QByteArray body;
        QStringList headerLines; // without line endings, in the order they came
        bool hasUserAgent = false;

        // The value of the first header line of that name (case ignored), or empty.
        QString Header(const QString& name) const;
    };

    // What a page answers.
    struct Answer {
        enum class Kind { Page, Redirect, Close, Stall, DropMidBody, Large, Endless, Trickle };
        Kind kind = Kind::Page;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QString target;            // Redirect: where the last step of the chain points
        int count = 1;             // Redirect: redirects in a row
        qint64 size = 0;           // Large: body size
        qint64 bytesPerSecond = 0; // Trickle

        // A response with this status and body.
        static Answer Page(const QByteArray& body,
                           const QByteArray& contentType = "text/html; charset=utf-8",
                           int status = 200);
        // A status with a short text body (no body for 204).
        static Answer Status(int status);
        // count redirects (302) in a row, the last one to target (a path or a whole address).
        static Answer Redirect(int count, const QString& target);
        // Closes the connection without answering.
        static Answer Close();
        // Sends the status line, the headers and a few bytes of the body, then nothing more
        // until the client gives up or the site stops.
        static Answer Stall();
        // Announces the whole body, sends its first half and closes the connection.
        static Answer DropMidBody(const QByteArray& body);
        // A body of size bytes with its length announced.
        static Answer Large(qint64 size);
        // A chunked body that does not end (until the client leaves; 1 GiB at most).
        static Answer Endless();
        // The body sent at about bytesPerSecond.
        static Answer Trickle(const QByteArray& body, qint64 bytesPerSecond,
                              const QByteArray& contentType = "application/octet-stream");
    };

    TestSite();
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    // "127.0.0.1:PORT"
    QString Host() const;
    int Port() const;
    // "http://127.0.0.1:PORT" followed by path.
    QString URL(const QString& path) const;
    // "127.0.0.1:PORT" of a port where nothing listens.
    static QString RefusingHost();

    // The account the log-in must carry (default "alice" and "secret").
    void SetAccount(const QString& username, const QString& password);
    // The member page that a log-in with the right account answers.
    void SetMemberPage(const QByteArray& body,
                       const QByteArray& contentType = "text/html; charset=utf-8");
    // Answers every log-in this way instead (the checks and the cookie stay).
    void SetLoginAnswer(const Answer& answer);

    static QString PlaylistPath() { return QStringLiteral("/video/master.m3u8"); }
    QString PlaylistURL() const { return URL(PlaylistPath()); }
    // The master playlist (default: MasterPlaylist(URL("/hls/720p.m3u8"))).
    void SetPlaylist(const QByteArray& body,
                     const QByteArray& contentType = "application/vnd.apple.mpegurl");
    // Answers a playlist request that carries the cookie this way instead.
    void SetPlaylistAnswer(const Answer& answer);

    // Answers GET and POST of exactly this path (without query).
    void SetRoute(const QString& path, const Answer& answer);
    // Serves the files of folder under urlPrefix (such as "/hls/"); bytesPerSecond > 0 throttles.
    void ServeFolder(const QString& urlPrefix, const QString& folder, qint64 bytesPerSecond = 0);
    // From now on the files of ServeFolder stop coming, as from a server that has stopped
    // answering: what is being sent gets no further byte, and a new request no answer, until
    // the site stops.
    void StopAnswering();

    // A member page (UTF-8, or Latin-1) that carries the marker and the link in double quotes.
    static QByteArray MemberPageLinking(const QString& link, bool latin1 = false);
    // A master playlist with a 640x360 variant and a 1280x720 variant at streamURL.
    static QByteArray MasterPlaylist(const QString& streamURL, bool crlf = false);

    // Every request so far, oldest first.
    std::vector<Request> Requests() const;
    // The requests of one path, oldest first.
    std::vector<Request> RequestsTo(const QString& path) const;
    // What was wrong with the log-in and playlist requests so far (empty when nothing).
    QStringList Faults() const;
    // "session=..." as the log-in sets it.
    QString SessionCookie() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};
