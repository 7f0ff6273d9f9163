#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct curl_slist;

// An HTTP client over libcurl: one object is one libcurl easy handle with its options.
//
// The option members keep libcurl's meaning. What the client fixes for every transfer:
// - only http and https are spoken, also when a redirect points elsewhere (a Location such as
//   file:///etc/passwd ends the transfer with an error instead of reading the file);
// - a transfer that receives nothing for the stall time-out (30 seconds unless changed with
//   OptionStallTimeout or ScopedStallTimeout) ends with CURLE_OPERATION_TIMEDOUT;
// - while the body is collected, a body larger than MaxOutputSize ends the transfer with
//   CURLE_WRITE_ERROR instead of filling the memory;
// - no User-Agent line is sent.
//
// With YieldTime on, Perform keeps the Qt event loop of the calling thread running while the
// transfer waits (timers fire, windows repaint). Code that runs meanwhile must not use the same
// client: Perform and the option members then throw RuntimeException and leave the running
// transfer alone (nor may it destroy the client). If the application quits while a transfer waits,
// the transfer is aborted: Perform answers CURLE_ABORTED_BY_CALLBACK and Cancelled() is true.
class HttpClient {
public:
    // Largest response body that CollectOutputData keeps: 16 MiB.
    static constexpr qint64 MaxOutputSize = qint64(16) * 1024 * 1024;
    // Default time without any received byte after which a transfer is given up, in seconds.
    static constexpr long DefaultStallTimeout = 30;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Give time to the rest of the application while a transfer waits.
    void YieldTime(bool yield);
    // CURLOPT_CONNECTTIMEOUT.
    void OptionConnectionTimeout(long seconds);
    // CURLOPT_COOKIEFILE; an empty name turns the cookie engine on without reading a file.
    void OptionCookieFile(const QString& path);
    // CURLOPT_URL.
    void OptionURL(const QString& url);
    // CURLOPT_POST.
    void OptionPost(bool post);
    // The request body (copied; like CURLOPT_POSTFIELDS it switches the handle to POST).
    void OptionPostFields(const QByteArray& fields);
    // CURLOPT_HTTPHEADER; each call replaces the whole list of the previous call.
    void SetOptionHTTPHeader(const QStringList& lines);
    // CURLOPT_FOLLOWLOCATION.
    void OptionFollowLocation(bool follow);
    // CURLOPT_MAXREDIRS.
    void OptionMaxRedirs(long count);
    // Keep the received body in memory for OutputData (otherwise it is dropped).
    void CollectOutputData(bool collect);
    // Seconds without any received byte after which a transfer ends (0: never).
    void OptionStallTimeout(long seconds);

    // Runs one transfer with the options set now; returns when it has ended.
    // The answer is libcurl's result code: 0 is success.
    int Perform();

    // Of the last transfer:
    // the collected body (of the final response when redirects were followed);
    QByteArray OutputData() const { return output_; }
    // the text describing its error, empty after success;
    QString LasterrorText() const { return errorText_; }
    // the HTTP status of its last response (0 when none came);
    long GetInfoResponseCode() const { return responseCode_; }
    // the Content-Type of its last response (empty when none);
    QString ContentType() const { return contentType_; }
    // the address of its last request, after redirects;
    QString EffectiveURL() const { return effectiveURL_; }
    // whether it was aborted because the application quit while it waited.
    bool Cancelled() const { return cancelled_; }

private:
    class Driver;

    void CheckIdle() const;
    int PerformYielding();
    static size_t WriteData(char* data, size_t size, size_t count, void* client);

    void* easy_ = nullptr; // CURL*
    curl_slist* headers_ = nullptr;
    char errorBuffer_[256] = {};
    bool yield_ = false;
    bool collect_ = false;
    bool running_ = false;
    bool overLimit_ = false;
    bool cancelled_ = false;
    QByteArray output_;
    QString errorText_;
    long responseCode_ = 0;
    QString contentType_;
    QString effectiveURL_;
};

// Replaces the stall time-out of the clients made while it lives (tests); the previous value
// comes back after.
class ScopedStallTimeout {
public:
    explicit ScopedStallTimeout(long seconds);
    ~ScopedStallTimeout();
    ScopedStallTimeout(const ScopedStallTimeout&) = delete;
    ScopedStallTimeout& operator=(const ScopedStallTimeout&) = delete;

private:
    long previous_;
};
