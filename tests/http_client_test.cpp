/*
 * Runs HttpClient against a local TestSite: each test configures a client through Prepare, calls
 * Perform, then checks the returned curl code, the collected body, the response info and the
 * requests the site recorded. HttpClientTest runs every case once with YieldTime on and once with
 * it off, through the Modes instantiation. HttpClientFailureTest crosses a table of failing
 * answers with both modes. The HttpClientYieldTest cases drive the Qt event loop during a yielding
 * transfer, to check that timers fire, that reusing the same client from inside the loop throws
 * RuntimeException, and that quitting the application aborts the transfer.
 */
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "platform/HttpClient.h"
#include "platform/RuntimeException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {
// A client set up like the site requests: cookies in memory, redirects followed up to 3,
// the body collected.
void Prepare(HttpClient& client, const QString& url, bool yield) {
    client.YieldTime(yield);
    client.OptionConnectionTimeout(10);
    client.OptionCookieFile(QString());
    client.OptionURL(url);
    client.OptionFollowLocation(true);
    // The redirect cases depend on this limit: Redirect(3, "/target") still ends at /target, while
    // Redirect(4, "/target") fails with CURLE_TOO_MANY_REDIRECTS.
    client.OptionMaxRedirs(3);
    client.CollectOutputData(true);
}

// Each transfer is tried with YieldTime on (multi interface from the Qt event loop) and off
// (plain easy perform): both must behave the same.
class HttpClientTest : public ::testing::TestWithParam<bool> {
protected:
    // gtest builds a new fixture for each test and each mode, so routes and recorded requests
    // never carry over from one run to the next.
    TestSite site;
};

TEST_P(HttpClientTest, GetsPageWithStatusTypeAndAddress) {
    site.SetRoute("/page", TestSite::Answer::Page("hello", "text/plain; charset=utf-8"));
    HttpClient client;
    Prepare(client, site.URL("/page"), GetParam());
    // ASSERT ends the test on a failed transfer, and the streamed LasterrorText puts the curl
    // message into the failure report.
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    EXPECT_EQ(client.OutputData(), QByteArray("hello"));
    EXPECT_EQ(client.GetInfoResponseCode(), 200);
    EXPECT_EQ(client.ContentType(), "text/plain; charset=utf-8");
    EXPECT_EQ(client.EffectiveURL(), site.URL("/page"));
    EXPECT_TRUE(client.LasterrorText().isEmpty());
    EXPECT_FALSE(client.Cancelled());
    ASSERT_EQ(site.Requests().size(), 1u);
    // The site recorded exactly one request, and it carried no User-Agent header, so these options
    // send none.
    EXPECT_FALSE(site.Requests()[0].hasUserAgent);
}

TEST_P(HttpClientTest, PostsBodyWithNulAndHeaderListIsReplaced) {
    site.SetRoute("/form", TestSite::Answer::Page("ok"));
    HttpClient client;
    Prepare(client, site.URL("/form"), GetParam());
    client.OptionPost(true);
    // The explicit length of 5 keeps the embedded NUL and the byte after it; the const char*
    // constructor alone would stop at the NUL and give only "a=1".
    client.OptionPostFields(QByteArray("a=1\0b", 5));
    client.SetOptionHTTPHeader({"X-First: 1", "X-Second: 2"});
    // The second call must replace the first list, not add to it: X-Third arrives and X-First is
    // absent.
    client.SetOptionHTTPHeader({"X-Third: 3"});
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    const auto post = site.Requests().back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, QByteArray("a=1\0b", 5));
    EXPECT_EQ(post.Header("X-Third"), "3");
    EXPECT_TRUE(post.Header("X-First").isEmpty());

    // Emptying the body and switching POST off makes the next request a GET without a body.
    client.OptionPostFields(QByteArray());
    client.OptionPost(false);
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    const auto get = site.Requests().back();
    EXPECT_EQ(get.method, "GET");
    EXPECT_TRUE(get.body.isEmpty());
    // With no Content-Length header, the GET sent no leftover body at all, not even an empty one.
    EXPECT_TRUE(get.Header("Content-Length").isEmpty());
}

// One row of the failure table: the answer installed at /x, the curl code Perform must return, and
// a fragment expected in LasterrorText, matched without regard to case.
struct FailureCase {
    const char* name;
    TestSite::Answer answer;
    int code;
    const char* textPart; // part of LasterrorText
};

// gtest prints a failing parameter through this overload, so the report shows the case name
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientFailureTest : public ::testing::TestWithParam<std::tuple<FailureCase, bool>> {};

TEST_P(HttpClientFailureTest, EndsWithTransferError) {
    const auto& [c, yield] = GetParam();
    TestSite site;
    // /target exists so that redirect answers have a real destination; only the number of hops or
    // the scheme makes those cases fail.
    site.SetRoute("/target", TestSite::Answer::Page("final"));
    site.SetRoute("/x", c.answer);
    HttpClient client;
    Prepare(client, site.URL("/x"), yield);
    // A one-second stall limit keeps the Stalled case short; for that row the expected result is
    // CURLE_OPERATION_TIMEDOUT.
    client.OptionStallTimeout(1);
    EXPECT_EQ(client.Perform(), c.code) << client.LasterrorText().toStdString();
    EXPECT_TRUE(client.LasterrorText().contains(QString::fromUtf8(c.textPart), Qt::CaseInsensitive))
        << client.LasterrorText().toStdString();
    EXPECT_FALSE(client.Cancelled());
    // Even when a transfer fails, the collected body may hold at most MaxOutputSize bytes, so the
    // OverLimit and Endless answers leave no more than the limit behind.
    EXPECT_LE(client.OutputData().size(), HttpClient::MaxOutputSize);
}

// OverLimit sends one byte more than MaxOutputSize and must fail, while
// BodyOfExactlyTheLimitIsKept sends exactly MaxOutputSize and must succeed; together they pin the
// boundary.
const FailureCase failureCases[] = {
    {"FourthRedirect", TestSite::Answer::Redirect(4, "/target"), CURLE_TOO_MANY_REDIRECTS,
     "redirects"},
    {"RedirectToFile", TestSite::Answer::Redirect(1, "file:///etc/passwd"),
     CURLE_UNSUPPORTED_PROTOCOL, "file"},
    {"Closed", TestSite::Answer::Close(), CURLE_GOT_NOTHING, "empty reply"},
    {"Stalled", TestSite::Answer::Stall(), CURLE_OPERATION_TIMEDOUT, "too slow"},
    {"DroppedMidBody", TestSite::Answer::DropMidBody(QByteArray(100000, 'b')), CURLE_PARTIAL_FILE,
     "bytes remaining"},
    {"OverLimit", TestSite::Answer::Large(HttpClient::MaxOutputSize + 1), CURLE_WRITE_ERROR,
     "larger than 16 MiB"},
    {"Endless", TestSite::Answer::Endless(), CURLE_WRITE_ERROR, "larger than 16 MiB"},
};

INSTANTIATE_TEST_SUITE_P(Answers, HttpClientFailureTest,
                         ::testing::Combine(::testing::ValuesIn(failureCases), ::testing::Bool()),
                         [](const auto& info) {
                             // Each name is the row name plus the mode, for example
                             // FourthRedirectYielding or ClosedBlocking, so the report shows which
                             // combination failed.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Yielding" : "Blocking");
                         });

TEST_P(HttpClientTest, ThreeRedirectsAreFollowedAndBodyIsTheLastOne) {
    site.SetRoute("/target", TestSite::Answer::Page("final"));
    site.SetRoute("/x", TestSite::Answer::Redirect(3, "/target"));
    HttpClient client;
    Prepare(client, site.URL("/x"), GetParam());
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    EXPECT_EQ(client.OutputData(), QByteArray("final"));
    // EffectiveURL reports where the last hop ended, not the URL that was first requested.
    EXPECT_EQ(client.EffectiveURL(), site.URL("/target"));
}

TEST_P(HttpClientTest, BodyOfExactlyTheLimitIsKept) {
    site.SetRoute("/x", TestSite::Answer::Large(HttpClient::MaxOutputSize));
    HttpClient client;
    Prepare(client, site.URL("/x"), GetParam());
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    EXPECT_EQ(client.OutputData().size(), HttpClient::MaxOutputSize);
}

TEST_P(HttpClientTest, RefusedPortIsConnectionError) {
    HttpClient client;
    Prepare(client, "http://" + TestSite::RefusingHost() + "/", GetParam());
    EXPECT_EQ(client.Perform(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(client.LasterrorText().isEmpty());
    // No HTTP response arrived, so the response code stays 0.
    EXPECT_EQ(client.GetInfoResponseCode(), 0);
}

TEST_P(HttpClientTest, OnlyHttpIsSpoken) {
    HttpClient client;
    Prepare(client, "file:///etc/passwd", GetParam());
    EXPECT_EQ(client.Perform(), CURLE_UNSUPPORTED_PROTOCOL);
    // Prepare turns on following redirects, yet a file URL is still refused outright, and nothing
    // is read into the body.
    EXPECT_TRUE(client.OutputData().isEmpty());
}

TEST_P(HttpClientTest, CookiesStayInMemoryBetweenTransfers) {
    // The log-in sets the session cookie; the playlist demands it.
    site.SetRoute("/nothing", TestSite::Answer::Page("x"));
    HttpClient client;
    // Credentials are posted to the status path first; the same client then fetches the playlist
    // with a plain GET.
    Prepare(client, site.URL("/status/"), GetParam());
    client.OptionPost(true);
    client.OptionPostFields("plususername=alice&pluspassword=secret&submit=submit");
    ASSERT_EQ(client.Perform(), CURLE_OK);
    // Clearing the body and switching POST off, in that order, makes the second transfer a GET, as
    // in PostsBodyWithNulAndHeaderListIsReplaced.
    client.OptionPostFields(QByteArray());
    client.OptionPost(false);
    client.OptionURL(site.PlaylistURL());
    ASSERT_EQ(client.Perform(), CURLE_OK);
    EXPECT_EQ(client.GetInfoResponseCode(), 200);
    // The Cookie header the site received on the playlist request must equal the session cookie it
    // handed out, which shows the cookie was kept across Perform calls.
    EXPECT_EQ(site.RequestsTo(TestSite::PlaylistPath()).back().Header("Cookie"),
              site.SessionCookie());

    // A separate client has none of the first client's cookies, so the same playlist URL answers
    // 403.
    HttpClient fresh;
    Prepare(fresh, site.PlaylistURL(), GetParam());
    ASSERT_EQ(fresh.Perform(), CURLE_OK);
    EXPECT_EQ(fresh.GetInfoResponseCode(), 403);
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yielding" : "Blocking"; });

// The site's static files (the media playlists and segments of later tests), plain and
// throttled; nothing outside the folder is reachable.
TEST(TestSiteFolderTest, ServesFilesOfFolderOnly) {
    // FreshFolder supplies an empty directory; only the media subfolder is served, and secret.txt
    // lies next to it, outside what is served.
    const QString root = TestEnvironment::FreshFolder("site");
    QDir(root).mkpath("media");
    QFile file(QDir(root).filePath("media/seg0.ts"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(30000, 's'));
    file.close();
    QFile secret(QDir(root).filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    TestSite site;
    site.ServeFolder("/hls", QDir(root).filePath("media"));
    // Both mounts point at the same folder, so each must return the same 30000 bytes, whatever the
    // extra argument changes about delivery.
    site.ServeFolder("/slow/", QDir(root).filePath("media"), 100000);
    for (const char* path : {"/hls/seg0.ts", "/slow/seg0.ts"}) {
        HttpClient client;
        Prepare(client, site.URL(path), true);
        ASSERT_EQ(client.Perform(), CURLE_OK) << path;
        EXPECT_EQ(client.GetInfoResponseCode(), 200) << path;
        // The .ts segment must be labelled video/mp2t by both mounts.
        EXPECT_EQ(client.ContentType(), "video/mp2t");
        EXPECT_EQ(client.OutputData(), QByteArray(30000, 's')) << path;
    }
    // These cover a missing file, a percent-encoded ".." step towards secret.txt, and the bare
    // folder; Perform still succeeds for each, because a 404 is a complete HTTP exchange.
    for (const char* path : {"/hls/missing.ts", "/hls/%2e%2e/secret.txt", "/hls/"}) {
        HttpClient client;
        Prepare(client, site.URL(path), true);
        ASSERT_EQ(client.Perform(), CURLE_OK) << path;
        EXPECT_EQ(client.GetInfoResponseCode(), 404) << path;
    }
}

// While a yielding transfer waits, the event loop runs: timers fire.
TEST(HttpClientYieldTest, TimersFireWhileTransferWaits) {
    TestSite site;
    site.SetRoute("/x", TestSite::Answer::Stall());
    HttpClient client;
    Prepare(client, site.URL("/x"), true);
    client.OptionStallTimeout(1);
    // The 10 ms timer can only tick if Perform runs the event loop while it waits; the one-second
    // stall limit bounds how long that wait lasts.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_EQ(client.Perform(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_GT(ticks, 0);
}

// Code run by the event loop during a transfer cannot use the same client; the running
// transfer goes on undisturbed.
TEST(HttpClientYieldTest, SecondUseDuringTransferThrows) {
    TestSite site;
    // The trickling answer keeps the transfer running long enough for the 50 ms single shot below
    // to fire while it is still in progress.
    site.SetRoute("/x", TestSite::Answer::Trickle(QByteArray(3000, 'a'), 6000));
    HttpClient client;
    Prepare(client, site.URL("/x"), true);
    int refusedPerform = 0;
    int refusedOption = 0;
    // This runs from inside the event loop that the outer Perform drives; each of the two calls is
    // expected to throw once.
    QTimer::singleShot(50, [&] {
        try {
            client.Perform();
        } catch (const RuntimeException&) {
            ++refusedPerform;
        }
        try {
            client.OptionURL(site.URL("/elsewhere"));
        } catch (const RuntimeException&) {
            ++refusedOption;
        }
    });
    ASSERT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    EXPECT_EQ(refusedPerform, 1);
    EXPECT_EQ(refusedOption, 1);
    EXPECT_EQ(client.OutputData(), QByteArray(3000, 'a'));
    // Only one request reached the site, so the refused Perform never started a second transfer.
    EXPECT_EQ(site.Requests().size(), 1u);
    // Once the transfer is over the client is free again.
    EXPECT_EQ(client.Perform(), CURLE_OK);
}

// Quitting the application while a transfer waits aborts it.
TEST(HttpClientYieldTest, QuittingCancelsTransfer) {
    TestSite site;
    site.SetRoute("/x", TestSite::Answer::Stall());
    site.SetRoute("/ok", TestSite::Answer::Page("ok"));
    HttpClient client;
    Prepare(client, site.URL("/x"), true);
    int rc = -1;
    // Perform is started from inside exec, so the event loop is running during the transfer; the
    // exit request at 200 ms arrives while the stalled transfer waits.
    QTimer::singleShot(0, [&] { rc = client.Perform(); });
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    // exec can only return after the lambda, and the Perform inside it, has returned, so rc is set
    // by the time it is checked.
    QCoreApplication::exec();
    EXPECT_EQ(rc, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(client.Cancelled());
    EXPECT_FALSE(client.LasterrorText().isEmpty());

    // The next transfer (the application running on) is not affected.
    client.OptionURL(site.URL("/ok"));
    EXPECT_EQ(client.Perform(), CURLE_OK) << client.LasterrorText().toStdString();
    EXPECT_FALSE(client.Cancelled());
    EXPECT_EQ(client.OutputData(), QByteArray("ok"));
}
} // namespace
