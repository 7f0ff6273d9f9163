/*
 * HttpClient owns one libcurl easy handle that the Option members configure and Perform runs,
 * either blocking in curl_easy_perform or, with YieldTime on and a Qt application present, through
 * Driver, which feeds libcurl's multi interface from a nested event loop. WriteData collects the
 * body under the size limit. running_ blocks every member while a transfer runs.
 * ScopedStallTimeout changes the shared stall time that each new client copies.
 */
#include "platform/HttpClient.h"

#include "platform/RuntimeException.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// errorBuffer_ is 256 bytes, and libcurl writes up to CURL_ERROR_SIZE bytes into it.
static_assert(CURL_ERROR_SIZE <= 256, "error buffer too small");

namespace {
// curl_global_init must run before any easy handle is made; call_once runs it once even when
// clients are built on several threads.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Atomic so that a client made on any thread reads a whole value.
std::atomic<long> stallTimeout{HttpClient::DefaultStallTimeout};

CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

// curl_easy_setopt is variadic, so T must be the type libcurl expects for the option: long for
// numbers, curl_off_t for large sizes, pointers for strings, lists and callbacks.
template <typename T> void SetOption(void* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(Easy(easy), option, value);
    if (rc != CURLE_OK)
        throw RuntimeException(QStringLiteral("HttpClient: option %1 refused: %2")
                                   .arg(int(option))
                                   .arg(QString::fromUtf8(curl_easy_strerror(rc))));
}
} // namespace

// Runs one transfer through libcurl's multi interface from the Qt event loop: libcurl's
// sockets are watched by QSocketNotifiers, its time-outs by a single-shot QTimer, and a local
// QEventLoop runs until the transfer is done.
class HttpClient::Driver {
public:
    // multi_ is null when libcurl cannot make a multi handle; Run then answers
    // CURLE_OUT_OF_MEMORY.
    explicit Driver(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Driver() {
        // Closing the multi handle closes the connections it still keeps; it may still tell
        // about their sockets, so the callbacks stay valid until it is gone.
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    // Answers the transfer's result; cancelled is set when the loop was left before its end.
    CURLcode Run(bool& cancelled) {
        if (!multi_)
            return CURLE_OUT_OF_MEMORY;
        // Both callbacks get this Driver back as their user pointer, so it must outlive the multi
        // handle, which the destructor body cleans up before the members go.
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Driver::SocketCallback);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Driver::TimerCallback);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            return CURLE_FAILED_INIT;
        // Adding the handle asks for a time-out of 0, which starts the transfer from the loop.
        if (!done_)
            loop_.exec();
        if (!done_) {
            // The loop was left from outside (the application is quitting).
            cancelled = true;
            result_ = CURLE_ABORTED_BY_CALLBACK;
        }
        // Detaching the easy handle lets the client reuse it, options and all, for the next
        // Perform; stopping the timer keeps a late time-out from calling Act.
        curl_multi_remove_handle(multi_, easy_);
        timer_.stop();
        return result_;
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int SocketCallback(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto* driver = static_cast<Driver*>(self);
        if (what == CURL_POLL_REMOVE)
            driver->Unwatch(socket);
        else
            driver->WatchSocket(socket, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                                what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
        return 0;
    }

    static int TimerCallback(CURLM*, long timeoutMs, void* self) {
        auto* driver = static_cast<Driver*>(self);
        // A negative time-out means libcurl wants no timer; longer waits are capped at one day
        // because QTimer takes an int of milliseconds.
        if (timeoutMs < 0)
            driver->timer_.stop();
        else
            driver->timer_.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    void WatchSocket(curl_socket_t socket, bool read, bool write) {
        Watch& watch = watches_[socket];
        Enable(watch.read, socket, QSocketNotifier::Read, CURL_CSELECT_IN, read);
        Enable(watch.write, socket, QSocketNotifier::Write, CURL_CSELECT_OUT, write);
    }

    void Enable(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                QSocketNotifier::Type type, int event, bool on) {
        if (!notifier) {
            if (!on)
                return;
            // The event passed to Act, CURL_CSELECT_IN or CURL_CSELECT_OUT, tells libcurl which
            // direction became ready.
            notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated,
                             [this, socket, event] { Act(socket, event); });
        }
        notifier->setEnabled(on);
    }

    void Unwatch(curl_socket_t socket) {
        const auto it = watches_.find(socket);
        if (it == watches_.end())
            return;
        // The notifier may be the one whose signal is being delivered right now: switch it
        // off and keep it until the transfer is over.
        for (auto* notifier : {it->second.read.get(), it->second.write.get()})
            if (notifier)
                notifier->setEnabled(false);
        retired_.push_back(std::move(it->second));
        watches_.erase(it);
    }

    void Act(curl_socket_t socket, int event) {
        int running = 0;
        curl_multi_socket_action(multi_, socket, event, &running);
        int left = 0;
        // Every queued message is drained; only the DONE message of this client's own easy handle
        // ends the loop.
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                result_ = message->data.result;
                done_ = true;
                loop_.quit();
            }
        }
    }

    CURL* easy_;
    CURLM* multi_;
    QEventLoop loop_;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<Watch> retired_;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
};

// Options set here stay for every transfer unless overwritten; of them only the stall time can be
// changed later, through OptionStallTimeout.
HttpClient::HttpClient() {
    GlobalInit();
    easy_ = curl_easy_init();
    if (!easy_)
        throw RuntimeException(QStringLiteral("HttpClient: libcurl could not make a handle"));
    SetOption(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Keeps libcurl from using signals for its time-outs, which matters when transfers run outside
    // the main thread.
    SetOption(easy_, CURLOPT_NOSIGNAL, 1L);
    SetOption(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SetOption(easy_, CURLOPT_WRITEFUNCTION, &HttpClient::WriteData);
    SetOption(easy_, CURLOPT_WRITEDATA, this);
    // A limit of 1 byte per second over LOW_SPEED_TIME seconds ends a transfer that receives
    // nothing that long, 30 seconds by default.
    SetOption(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    SetOption(easy_, CURLOPT_LOW_SPEED_TIME, stallTimeout.load());
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(Easy(easy_));
    curl_slist_free_all(headers_);
}

// Every setter and Perform call this first, so code run from the yielding loop cannot change a
// handle libcurl is using.
void HttpClient::CheckIdle() const {
    if (running_)
        throw RuntimeException(
            QStringLiteral("HttpClient: a transfer is already running on this client"));
}

void HttpClient::YieldTime(bool yield) {
    CheckIdle();
    yield_ = yield;
}

void HttpClient::OptionConnectionTimeout(long seconds) {
    CheckIdle();
    SetOption(easy_, CURLOPT_CONNECTTIMEOUT, seconds);
}

void HttpClient::OptionCookieFile(const QString& path) {
    CheckIdle();
    SetOption(easy_, CURLOPT_COOKIEFILE, path.toUtf8().constData());
}

void HttpClient::OptionURL(const QString& url) {
    CheckIdle();
    SetOption(easy_, CURLOPT_URL, url.toUtf8().constData());
}

void HttpClient::OptionPost(bool post) {
    CheckIdle();
    SetOption(easy_, CURLOPT_POST, post ? 1L : 0L);
}

void HttpClient::OptionPostFields(const QByteArray& fields) {
    CheckIdle();
    // The size first, so that the copy holds every byte, NULs included.
    SetOption(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(fields.size()));
    SetOption(easy_, CURLOPT_COPYPOSTFIELDS, fields.constData());
}

// The list is built whole before it replaces the old one, so a failed append leaves the previous
// headers in force.
void HttpClient::SetOptionHTTPHeader(const QStringList& lines) {
    CheckIdle();
    curl_slist* list = nullptr;
    for (const QString& line : lines) {
        curl_slist* longer = curl_slist_append(list, line.toUtf8().constData());
        if (!longer) {
            curl_slist_free_all(list);
            throw RuntimeException(QStringLiteral("HttpClient: out of memory"));
        }
        list = longer;
    }
    // libcurl keeps a pointer to the list, not a copy, so the new list is held in headers_ and the
    // old one is freed only once the handle points elsewhere.
    SetOption(easy_, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(headers_);
    headers_ = list;
}

void HttpClient::OptionFollowLocation(bool follow) {
    CheckIdle();
    SetOption(easy_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
}

void HttpClient::OptionMaxRedirs(long count) {
    CheckIdle();
    SetOption(easy_, CURLOPT_MAXREDIRS, count);
}

void HttpClient::CollectOutputData(bool collect) {
    CheckIdle();
    collect_ = collect;
}

void HttpClient::OptionStallTimeout(long seconds) {
    CheckIdle();
    SetOption(easy_, CURLOPT_LOW_SPEED_TIME, seconds);
}

// libcurl calls this for each received chunk; size times count is its byte count, and answering
// that number lets the transfer go on.
size_t HttpClient::WriteData(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<HttpClient*>(client);
    const size_t bytes = size * count;
    if (!self->collect_)
        return bytes;
    // With 16 MiB minus 10 bytes already kept, for example, an 11-byte chunk is refused and the
    // transfer ends.
    if (self->output_.size() + qint64(bytes) > MaxOutputSize) {
        self->overLimit_ = true;
        return 0; // anything but `bytes` ends the transfer with CURLE_WRITE_ERROR
    }
    self->output_.append(data, qsizetype(bytes));
    return bytes;
}

// Every per-transfer result is cleared first, so a failed transfer never shows data of the one
// before.
int HttpClient::Perform() {
    CheckIdle();
    running_ = true;
    output_.clear();
    errorText_.clear();
    contentType_.clear();
    effectiveURL_.clear();
    responseCode_ = 0;
    overLimit_ = false;
    cancelled_ = false;
    errorBuffer_[0] = '\0';

    int rc;
    try {
        // Without a Qt application there is no event loop to yield to, so the transfer then
        // blocks.
        rc = yield_ && QCoreApplication::instance() ? PerformYielding()
                                                    : curl_easy_perform(Easy(easy_));
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;

    long status = 0;
    if (curl_easy_getinfo(Easy(easy_), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        responseCode_ = status;
    const char* type = nullptr;
    if (curl_easy_getinfo(Easy(easy_), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        contentType_ = QString::fromLatin1(type);
    const char* url = nullptr;
    if (curl_easy_getinfo(Easy(easy_), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        effectiveURL_ = QString::fromUtf8(url);

    if (rc != CURLE_OK) {
        // The client's own reasons come first: cancelling and the size limit both end in libcurl
        // codes whose text would hide the cause.
        if (cancelled_)
            errorText_ = QStringLiteral("Transfer cancelled: the application is quitting");
        else if (overLimit_)
            errorText_ = QStringLiteral("Response body larger than %1 MiB; transfer stopped")
                             .arg(MaxOutputSize / (1024 * 1024));
        else if (errorBuffer_[0])
            errorText_ = QString::fromUtf8(errorBuffer_);
        else
            errorText_ = QString::fromUtf8(curl_easy_strerror(CURLcode(rc)));
    }
    return rc;
}

int HttpClient::PerformYielding() {
    Driver driver(Easy(easy_));
    return driver.Run(cancelled_);
}

// exchange stores the new time-out and keeps the old one in one step; clients made earlier keep
// their own value.
ScopedStallTimeout::ScopedStallTimeout(long seconds) : previous_(stallTimeout.exchange(seconds)) {}

ScopedStallTimeout::~ScopedStallTimeout() {
    stallTimeout = previous_;
}
