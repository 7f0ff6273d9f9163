#include "TestSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Slice is the step of every poll and sleep, so a stop or a closed peer is noticed within about 20
// ms; SocketTimeout bounds one wait for a read or write.
constexpr auto Slice = 20ms;
constexpr auto SocketTimeout = 10s;

// The socket of one connection as httplib reads and writes it; it keeps the bytes of the
// current request so that its header lines can be recorded in the order they came.
class RecordingStream : public httplib::Stream {
public:
    // stopping is held by reference to the site's flag, so every wait ends soon after the site
    // shuts down.
    RecordingStream(int sock, const std::atomic<bool>& stopping)
        : sock_(sock), stopping_(stopping) {}

    bool is_readable() const override { return Wait(POLLIN); }
    // After Drop nothing more may be written, even while the socket still polls writable.
    bool is_writable() const override { return !dropped_ && Wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (dropped_ || !Wait(POLLIN))
            return -1;
        const ssize_t n = ::recv(sock_, ptr, size, 0);
        // Received bytes are appended so the header block of the current request can be cut out of
        // raw_ later.
        if (n > 0)
            raw_.append(ptr, size_t(n));
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (dropped_ || !Wait(POLLOUT))
            return -1;
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Ends the connection at once: nothing more is written.
    void Drop() {
        // The shutdown ends both directions at once, so the client sees the end without waiting
        // for close.
        dropped_ = true;
        ::shutdown(sock_, SHUT_RDWR);
    }
    bool Dropped() const { return dropped_; }
    const std::string& Raw() const { return raw_; }
    void StartRequest() { raw_.clear(); }

    // Waits until the socket is ready for events, or a time-out, or the site stops.
    bool Wait(short events, std::chrono::milliseconds limit = SocketTimeout) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopping_) {
            pollfd fd{sock_, events, 0};
            // Polls in slices rather than for the whole limit so a stop is noticed between slices.
            const int n = ::poll(&fd, 1, int(Slice.count()));
            if (n > 0)
                return (fd.revents & events) != 0 || (fd.revents & POLLHUP) != 0;
            // An interrupted poll goes round again; any other error ends the wait.
            if (n < 0 && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= end)
                return false;
        }
        return false;
    }

    // True once the client has closed its side (or the site stops).
    bool PeerGone() const {
        if (stopping_ || dropped_)
            return true;
        // POLLRDHUP reports that the peer has shut its writing side.
        pollfd fd{sock_, short(POLLIN | POLLRDHUP), 0};
        if (::poll(&fd, 1, 0) <= 0)
            return false;
        if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        char byte;
        // Peeking zero bytes from a readable socket means end of stream; bytes of a pending
        // request make the peek non-zero, so a waiting request does not count as gone.
        return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

private:
    template <typename F> void Address(F f, std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // Only IPv4 addresses are read; when the call fails, ip and port keep what they held.
        if (f(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(addr.sin_port);
        }
    }

    int sock_;
    const std::atomic<bool>& stopping_;
    bool dropped_ = false;
    std::string raw_;
};

// Set by process_and_close_socket around one process_request call, so Record and Render on the
// same thread reach that connection's stream; null outside it.
thread_local RecordingStream* currentStream = nullptr;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}
std::string S(const QByteArray& b) {
    return b.toStdString();
}

// Form encoding writes spaces as '+', which fromPercentEncoding leaves alone, so they become
// spaces first: "a+b%21" gives "a b!".
QString FormValue(const QByteArray& encoded) {
    QByteArray b = encoded;
    b.replace('+', ' ');
    return QUrl::fromPercentEncoding(b);
}

// Unknown or missing suffixes get the generic binary type.
QByteArray ContentTypeOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m3u8"))
        return "application/vnd.apple.mpegurl";
    if (suffix == QLatin1String("ts"))
        return "video/mp2t";
    if (suffix == QLatin1String("mp4"))
        return "video/mp4";
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}
} // namespace

QString TestSite::Request::Header(const QString& name) const {
    // The name and colon match case-insensitively; the first matching line's value is returned
    // trimmed, and a missing header gives an empty string.
    const QString prefix = name + QLatin1Char(':');
    for (const QString& line : headerLines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size()).trimmed();
    return {};
}

TestSite::Answer TestSite::Answer::Page(const QByteArray& body, const QByteArray& contentType,
                                        int status) {
    Answer a;
    a.body = body;
    a.contentType = contentType;
    a.status = status;
    return a;
}

TestSite::Answer TestSite::Answer::Status(int status) {
    // A 204 must have no body, so only other statuses get a short text body such as "status 404".
    return Page(status == 204 ? QByteArray() : "status " + QByteArray::number(status) + "\n",
                "text/plain", status);
}

// count is the number of 302 hops; Render routes counts above 1 through /hop/ before the final
// target.
TestSite::Answer TestSite::Answer::Redirect(int count, const QString& target) {
    Answer a;
    a.kind = Kind::Redirect;
    a.status = 302;
    a.count = count;
    a.target = target;
    return a;
}

TestSite::Answer TestSite::Answer::Close() {
    Answer a;
    a.kind = Kind::Close;
    return a;
}

TestSite::Answer TestSite::Answer::Stall() {
    Answer a;
    a.kind = Kind::Stall;
    return a;
}

TestSite::Answer TestSite::Answer::DropMidBody(const QByteArray& body) {
    // Keeps the body of a normal page; Render sends only its first half before dropping.
    Answer a = Page(body);
    a.kind = Kind::DropMidBody;
    return a;
}

// Only the size is kept; Render fills the body with 'x' blocks.
TestSite::Answer TestSite::Answer::Large(qint64 size) {
    Answer a;
    a.kind = Kind::Large;
    a.size = size;
    return a;
}

TestSite::Answer TestSite::Answer::Endless() {
    Answer a;
    a.kind = Kind::Endless;
    return a;
}

TestSite::Answer TestSite::Answer::Trickle(const QByteArray& body, qint64 bytesPerSecond,
                                           const QByteArray& contentType) {
    Answer a = Page(body, contentType);
    a.kind = Kind::Trickle;
    a.bytesPerSecond = bytesPerSecond;
    return a;
}

class TestSite::Impl {
public:
    // Reads every connection through a RecordingStream.
    class Server : public httplib::Server {
    public:
        explicit Server(Impl& site) : site_(site) {}

    private:
        // Replaces httplib's connection loop: up to 100 requests per connection, each read through
        // one RecordingStream whose raw bytes are cleared first, ending early once the stream was
        // dropped, the site stops, no request starts within 5 s, or the client has gone.
        bool process_and_close_socket(socket_t sock) override {
            const int on = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            {
                // The stream lives in an inner scope so it is gone before the socket is shut down
                // and closed.
                RecordingStream stream(sock, site_.stopping);
                for (int served = 0; served < 100; ++served) {
                    if (stream.Dropped() || site_.stopping || !stream.Wait(POLLIN, 5s) ||
                        stream.PeerGone())
                        break;
                    stream.StartRequest();
                    bool closed = false;
                    currentStream = &stream;
                    const bool ok =
                        process_request(stream, served == 99, closed, [](httplib::Request&) {});
                    currentStream = nullptr;
                    if (!ok || closed)
                        break;
                }
            }
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
            return true;
        }

        Impl& site_;
    };

    struct Folder {
        QString prefix;
        QString path;
        qint64 bytesPerSecond;
    };

    Impl() : server(*this) {
        // The session is a random 64-bit number as 16 hex digits with leading zeros: 255 gives
        // "session=00000000000000ff".
        session = QStringLiteral("session=%1")
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Dispatch(req, res);
        };
        // Every GET and POST path goes to Dispatch.
        server.Get(".*", handler);
        server.Post(".*", handler);
        // Binding before the thread starts makes the port known at once; a failed bind throws.
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("test site: cannot listen on 127.0.0.1");
        // The default pages embed this site's URLs, so they can only be built once the port is
        // known.
        memberPage = Answer::Page(MemberPageLinking(URLOf(PlaylistPath())));
        playlist = Answer::Page(MasterPlaylist(URLOf(QStringLiteral("/hls/720p.m3u8"))),
                                "application/vnd.apple.mpegurl");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server thread listens, so a request made right after construction is not
        // refused.
        while (!server.is_running())
            std::this_thread::sleep_for(1ms);
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            // Setting stopping under the mutex keeps a Sleep from missing the wake-up between its
            // check and its wait.
            stopping = true;
        }
        stopped.notify_all();
        server.stop();
        thread.join();
    }

    QString HostText() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    QString URLOf(const QString& path) const {
        return QStringLiteral("http://") + HostText() + path;
    }

    // Sleeps unless the site stops first; false when it stops.
    bool Sleep(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        // wait_for returns true once stopping is set, so the result is negated: true means the
        // whole time passed.
        return !stopped.wait_for(lock, time, [this] { return stopping.load(); });
    }

    void Record(const httplib::Request& req) {
        Request r;
        r.method = Q(req.method);
        r.path = Q(req.path);
        r.target = Q(req.target);
        r.body = QByteArray::fromStdString(req.body);
        if (currentStream) {
            const std::string& raw = currentStream->Raw();
            // The head ends at the first blank line, and npos keeps the whole text; the first line
            // is the request line, so header lines start at index 1.
            const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
            const QStringList lines = Q(head).split(QStringLiteral("\r\n"));
            r.headerLines = lines.mid(1);
        }
        for (const QString& line : r.headerLines)
            if (line.startsWith(QLatin1String("user-agent:"), Qt::CaseInsensitive))
                r.hasUserAgent = true;
        // The thread-local copy is taken before r is moved into the shared list.
        currentRequest = r;
        std::lock_guard lock(mutex);
        requests.push_back(std::move(r));
    }

    void Fault(const QString& text) {
        std::lock_guard lock(mutex);
        faults.append(text);
    }

    // The lines whose names the site's client sets itself, in the order they came.
    static QStringList OwnLines(const Request& r) {
        // Only these names are compared, so lines that httplib or the HTTP library add by
        // themselves do not count; the order is kept.
        static const QStringList names = {QStringLiteral("content-type"), QStringLiteral("origin"),
                                          QStringLiteral("accept"), QStringLiteral("referer"),
                                          QStringLiteral("accept-language")};
        QStringList own;
        for (const QString& line : r.headerLines)
            if (names.contains(line.section(QLatin1Char(':'), 0, 0).trimmed().toLower()))
                own.append(line);
        return own;
    }

    // A log-in also carries the form content type, expected as the first line; the referer is
    // always the log-in page /status/.
    QStringList ExpectedLines(bool login) const {
        const QString site = QStringLiteral("http://") + HostText();
        QStringList lines = {
            QStringLiteral("Origin: ") + site,
            QStringLiteral(
                "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
            QStringLiteral("Referer: ") + site + QStringLiteral("/status/"),
            QStringLiteral("Accept-Language: de-de")};
        if (login)
            lines.prepend(QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
        return lines;
    }

    // Checks the log-in request; true when it carries the right account.
    bool CheckLogin(const Request& r) {
        if (r.method != QLatin1String("POST"))
            Fault(QStringLiteral("log-in sent as ") + r.method);
        if (r.hasUserAgent)
            Fault(QStringLiteral("log-in carries a User-Agent line"));
        if (OwnLines(r) != ExpectedLines(true))
            Fault(QStringLiteral("log-in header lines: ") +
                  OwnLines(r).join(QStringLiteral(" | ")));
        const QList<QByteArray> fields = r.body.split('&');
        const QList<QByteArray> names = {"plususername", "pluspassword", "submit"};
        // The body must be exactly three fields in this order, each with one '=':
        // "plususername=a&pluspassword=b&submit=submit".
        bool shaped = fields.size() == 3;
        for (qsizetype i = 0; shaped && i < 3; ++i)
            shaped = fields[i].startsWith(names[i] + '=') && fields[i].count('=') == 1;
        if (!shaped || fields[2] != "submit=submit") {
            Fault(QStringLiteral("log-in body malformed: ") + QString::fromUtf8(r.body));
            return false;
        }
        std::lock_guard lock(mutex);
        // mid(13) skips "plususername=" and "pluspassword=", both 13 characters; the values are
        // form-decoded before comparing with the account.
        return FormValue(fields[0].mid(13)) == username && FormValue(fields[1].mid(13)) == password;
    }

    void CheckPlaylistRequest(const Request& r) {
        if (r.method != QLatin1String("GET") || !r.body.isEmpty())
            Fault(QStringLiteral("playlist requested with ") + r.method +
                  QStringLiteral(" and a body of %1 bytes").arg(r.body.size()));
        if (r.hasUserAgent)
            Fault(QStringLiteral("playlist request carries a User-Agent line"));
        if (OwnLines(r) != ExpectedLines(false))
            Fault(QStringLiteral("playlist header lines: ") +
                  OwnLines(r).join(QStringLiteral(" | ")));
    }

    void Dispatch(const httplib::Request& req, httplib::Response& res) {
        Record(req);
        const QString path = Q(req.path);
        // A copy of the request Record made, still usable after the lock is dropped.
        const Request r = currentRequest;
        std::unique_lock lock(mutex);
        if (path == QLatin1String("/status/")) {
            // CheckLogin takes the mutex itself, so it is released around the call.
            lock.unlock();
            const bool passed = CheckLogin(r);
            lock.lock();
            if (passed)
                res.set_header("Set-Cookie", S(session) + "; Path=/; HttpOnly");
            // A scripted log-in answer wins; otherwise a passed log-in gets the member page and a
            // failed one a failure page, while the cookie header is set only on a pass either way.
            const Answer answer = loginAnswer ? *loginAnswer
                                  : passed    ? memberPage
                                              : Answer::Page("<html><body>Anmeldung fehlgeschlagen"
                                                                "</body></html>");
            lock.unlock();
            Render(answer, res);
            return;
        }
        if (path == PlaylistPath()) {
            // The cookie header is split at ';' and any trimmed part equal to the session value
            // counts; without it the request is refused with 403 and a fault is recorded.
            const QStringList cookies = r.Header(QStringLiteral("Cookie")).split(QLatin1Char(';'));
            bool hasSession = false;
            for (const QString& c : cookies)
                hasSession = hasSession || c.trimmed() == session;
            const Answer answer = playlistAnswer ? *playlistAnswer : playlist;
            lock.unlock();
            CheckPlaylistRequest(r);
            if (!hasSession) {
                Fault(QStringLiteral("playlist requested without the session cookie"));
                Render(Answer::Status(403), res);
                return;
            }
            Render(answer, res);
            return;
        }
        // /hop/<n>?to=<target> serves the rest of a redirect chain that Render started.
        if (path.startsWith(QLatin1String("/hop/"))) {
            lock.unlock();
            Answer hop = Answer::Redirect(path.mid(5).toInt(),
                                          QString::fromStdString(req.get_param_value("to")));
            Render(hop, res);
            return;
        }
        if (const auto route = routes.find(path); route != routes.end()) {
            const Answer answer = route->second;
            lock.unlock();
            Render(answer, res);
            return;
        }
        // Folders are tried in the order they were added; the first matching prefix serves the
        // rest of the path.
        for (const Folder& folder : folders) {
            if (!path.startsWith(folder.prefix))
                continue;
            const Folder f = folder;
            lock.unlock();
            ServeFile(f, path.mid(f.prefix.size()), res);
            return;
        }
        lock.unlock();
        Render(Answer::Status(404), res);
    }

    // Holds the thread up while the site has stopped answering; false once the site stops.
    bool WhileSilent() {
        // Only StopAnswering sets silent and nothing here clears it, so from then on this holds
        // until the site stops.
        while (silent)
            if (!Sleep(Slice))
                return false;
        return true;
    }

    void ServeFile(const Folder& folder, const QString& relative, httplib::Response& res) {
        if (!WhileSilent())
            return;
        const QStringList parts = relative.split(QLatin1Char('/'));
        // Empty paths, '..' parts and empty parts from "//" or a trailing '/' are refused, so only
        // files below the folder are served.
        if (relative.isEmpty() || parts.contains(QStringLiteral("..")) ||
            parts.contains(QString())) {
            Render(Answer::Status(404), res);
            return;
        }
        QFile file(QDir(folder.path).filePath(relative));
        // Only regular files are served; folders and missing files get 404.
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
            Render(Answer::Status(404), res);
            return;
        }
        const QByteArray content = file.readAll();
        if (folder.bytesPerSecond > 0)
            Render(Answer::Trickle(content, folder.bytesPerSecond, ContentTypeOf(relative)), res);
        else
            Render(Answer::Page(content, ContentTypeOf(relative)), res);
    }

    void Render(const Answer& answer, httplib::Response& res) {
        res.status = answer.status;
        const std::string type = S(answer.contentType);
        switch (answer.kind) {
        case Answer::Kind::Page:
            res.set_content(S(answer.body), type);
            return;
        case Answer::Kind::Redirect: {
            // For count 3 and target T the Location is /hop/2?to=<T encoded>, which answers
            // /hop/1?to=..., which answers T itself: three 302s in all.
            const QString location =
                answer.count <= 1 ? answer.target
                                  : QStringLiteral("/hop/%1?to=").arg(answer.count - 1) +
                                        QString::fromLatin1(QUrl::toPercentEncoding(answer.target));
            res.status = 302;
            res.set_header("Location", S(location));
            res.set_content("redirect\n", "text/plain");
            return;
        }
        case Answer::Kind::Close:
            // Drop shuts the socket before any response is written; the dropped stream also ends
            // the connection loop.
            if (currentStream)
                currentStream->Drop();
            return;
        case Answer::Kind::Stall: {
            RecordingStream* stream = currentStream;
            res.set_content_provider(
                1000, type, [this, stream](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0)
                        sink.write("stalling..", 10);
                    while (stream && !stream->PeerGone() && Sleep(Slice)) {
                    }
                    return false;
                });
            return;
        }
        case Answer::Kind::DropMidBody: {
            const std::string body = S(answer.body);
            RecordingStream* stream = currentStream;
            res.set_content_provider(body.size(), type,
                                     [body, stream](size_t, size_t, httplib::DataSink& sink) {
                                         // Announces the full length but sends only the first half
                                         // before dropping, so the client gets a short body.
                                         sink.write(body.data(), body.size() / 2);
                                         if (stream)
                                             stream->Drop();
                                         return false;
                                     });
            return;
        }
        case Answer::Kind::Large:
            res.set_content_provider(
                size_t(answer.size), "application/octet-stream",
                [this](size_t offset, size_t length, httplib::DataSink& sink) {
                    static const std::string block(64 * 1024, 'x');
                    (void)offset;
                    // Each call writes at most one 64 KB block of 'x', capped by the length asked
                    // for; a stop ends the body early.
                    return !stopping && sink.write(block.data(), std::min(length, block.size()));
                });
            return;
        case Answer::Kind::Endless:
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    static const std::string block(64 * 1024, 'x');
                    // Ends after 1 GiB (2^30 bytes), so a client that never stops reading cannot
                    // hold the thread forever.
                    if (offset >= (size_t(1) << 30)) {
                        sink.done();
                        return true;
                    }
                    return !stopping && sink.write(block.data(), block.size());
                });
            return;
        case Answer::Kind::Trickle: {
            const std::string body = S(answer.body);
            const qint64 perSlice =
                std::max<qint64>(1, answer.bytesPerSecond * Slice.count() / 1000);
            res.set_content_provider(
                body.size(), type,
                [this, body, perSlice](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The first piece goes out at once and each later one waits a slice; a stop
                    // ends the body and silence holds it.
                    if ((offset > 0 && !Sleep(Slice)) || !WhileSilent())
                        return false;
                    const size_t n = std::min(length, size_t(perSlice));
                    return sink.write(body.data() + offset, n);
                });
            return;
        }
        }
    }

    // The request being answered on this thread.
    inline static thread_local Request currentRequest;

    Server server;
    std::thread thread;
    int port = 0;
    // Read by stream waits and content providers without the mutex, hence atomic.
    std::atomic<bool> stopping{false};
    std::atomic<bool> silent{false}; // see StopAnswering
    std::condition_variable stopped;

    mutable std::mutex mutex; // guards everything below
    QString session;
    QString username = QStringLiteral("alice");
    QString password = QStringLiteral("secret");
    Answer memberPage;
    std::optional<Answer> loginAnswer;
    Answer playlist;
    std::optional<Answer> playlistAnswer;
    // Looked up by exact path, before any served folder.
    std::map<QString, Answer> routes;
    std::vector<Folder> folders;
    std::vector<Request> requests;
    QStringList faults;
};

TestSite::TestSite() : impl_(std::make_unique<Impl>()) {}
TestSite::~TestSite() = default;

QString TestSite::Host() const {
    return impl_->HostText();
}
int TestSite::Port() const {
    return impl_->port;
}
QString TestSite::URL(const QString& path) const {
    return impl_->URLOf(path);
}

QString TestSite::RefusingHost() {
    // Gets a free loopback port by binding to port 0 and reading it back, then closes the socket,
    // so connecting there is refused while nothing else takes the port; a failed bind leaves port
    // 0.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(sock); // bound but never listening: nothing answers there
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

void TestSite::SetAccount(const QString& username, const QString& password) {
    std::lock_guard lock(impl_->mutex);
    impl_->username = username;
    impl_->password = password;
}

void TestSite::SetMemberPage(const QByteArray& body, const QByteArray& contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->memberPage = Answer::Page(body, contentType);
}

void TestSite::SetLoginAnswer(const Answer& answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->loginAnswer = answer;
}

void TestSite::SetPlaylist(const QByteArray& body, const QByteArray& contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->playlist = Answer::Page(body, contentType);
}

void TestSite::SetPlaylistAnswer(const Answer& answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->playlistAnswer = answer;
}

void TestSite::SetRoute(const QString& path, const Answer& answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert_or_assign(path, answer);
}

void TestSite::ServeFolder(const QString& urlPrefix, const QString& folder, qint64 bytesPerSecond) {
    std::lock_guard lock(impl_->mutex);
    QString prefix = urlPrefix;
    // The trailing slash makes "/media" match "/media/x" but not "/mediax".
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    impl_->folders.push_back({prefix, folder, bytesPerSecond});
}

void TestSite::StopAnswering() {
    impl_->silent = true;
}

QByteArray TestSite::MemberPageLinking(const QString& link, bool latin1) {
    const QString page = QString::fromUtf8("<html><head><title>Mitglieder</title></head><body>\n"
                                           "<p>Willkommen zurück!</p>\n"
                                           "<p>DoZedo-Video-Link für QT: <a href=\"") +
                         link + QStringLiteral("\">Video</a></p>\n</body></html>\n");
    // latin1 encodes ü as one byte instead of UTF-8's two.
    return latin1 ? page.toLatin1() : page.toUtf8();
}

QByteArray TestSite::MasterPlaylist(const QString& streamURL, bool crlf) {
    const QStringList lines = {
        QStringLiteral("#EXTM3U"),
        QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360"),
        QStringLiteral("low/index.m3u8"),
        QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720"),
        streamURL,
        QString()};
    // The first variant is a relative 640x360 stream, the second the given URL; the empty last
    // element gives the text a final line break.
    return lines.join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")).toUtf8();
}

std::vector<TestSite::Request> TestSite::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<TestSite::Request> TestSite::RequestsTo(const QString& path) const {
    std::vector<Request> matching;
    // Filters a copy taken under the lock, so the lock is not held while matching.
    for (const Request& r : Requests())
        if (r.path == path)
            matching.push_back(r);
    return matching;
}

QStringList TestSite::Faults() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->faults;
}

QString TestSite::SessionCookie() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->session;
}
