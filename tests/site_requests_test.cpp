/*
 * Tests the pure text helpers of the site module (finding the page link, picking the stream line
 * from a playlist, building the log-in form body, decoding page bytes and resolving the stream
 * address), then runs the whole log-in and playlist sequence against a local test site.
 * Parameterised suites hold one case per row, and each row's name is used for the test name and
 * for printing. Every sequence test installs a recording user interface, so messages the code
 * would show are collected and counted instead. Success means an address and no message; failure
 * means an empty answer and exactly one message, whose text the case checks.
 */
#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "TestSite.h"
#include "mainwindow/SiteModule.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Builds a QString from a UTF-8 literal, so that expected and input text holding characters such
// as ü or € compare as the code sees them.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The single message expected when the log-in is refused, the page has no marker, or the marker is
// not followed by an http link, as the failure cases below show.
const char* const NotFound = "DoZedo-Video-Link für QT nicht gefunden.";

// ---- FindVideoLink ------------------------------------------------------------------------

struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

// Gives each instantiated case its own name in test listings; Google Test only accepts names made
// of letters, digits and underscores, which the rows keep to.
std::string CaseName(const ::testing::TestParamInfo<TextCase>& info) {
    return info.param.name;
}

// Short readable names for the cases in test listings and failures.
template <typename Case> void PrintCase(const Case& c, std::ostream* os) {
    *os << c.name;
}
// Without this, Google Test prints the raw bytes of the case struct in failure messages.
void PrintTo(const TextCase& c, std::ostream* os) {
    PrintCase(c, os);
}

class FindVideoLinkTest : public ::testing::TestWithParam<TextCase> {};

// The cases pin down how the link is cut: the first marker, spelled with ü, starts the search; the
// first "http" after it begins the link; the next double quote ends it. Entities such as &amp;
// stay as they are, and any missing piece gives an empty string.
TEST_P(FindVideoLinkTest, CutsLink) {
    EXPECT_EQ(SiteModule::FindVideoLink(U(GetParam().input)), U(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FindVideoLinkTest,
    ::testing::Values(
        TextCase{"Plain", "<p>DoZedo-Video-Link für QT: <a href=\"http://v.example/m.m3u8\">",
                 "http://v.example/m.m3u8"},
        TextCase{"Https", "DoZedo-Video-Link für QT:\"https://v.example/m.m3u8\"",
                 "https://v.example/m.m3u8"},
        TextCase{"EntityKept", "DoZedo-Video-Link für QT: href=\"http://v/m?a=1&amp;b=2\"",
                 "http://v/m?a=1&amp;b=2"},
        TextCase{"NoMarker", "<a href=\"http://v.example/m.m3u8\">", ""},
        TextCase{"MarkerWithoutUmlaut", "DoZedo-Video-Link fur QT: \"http://v/m\"", ""},
        TextCase{"NoHttpAfterMarker", "\"http://before/\" DoZedo-Video-Link für QT: none\"", ""},
        TextCase{"NoQuoteAfterHttp", "DoZedo-Video-Link für QT: http://v/m.m3u8 end", ""},
        TextCase{"SingleQuotesRunToNextDoubleQuote",
                 "DoZedo-Video-Link für QT: <a href='http://v/m'>V</a> <b class=\"x\">",
                 "http://v/m'>V</a> <b class="},
        TextCase{"HttpBeforeMarkerIgnored",
                 "<a href=\"http://before/\"> DoZedo-Video-Link für QT: \"http://after/\"",
                 "http://after/"},
        TextCase{"FirstMarkerCounts",
                 "DoZedo-Video-Link für QT: \"http://first/\" DoZedo-Video-Link für QT: "
                 "\"http://second/\"",
                 "http://first/"},
        TextCase{"Empty", "", ""}),
    CaseName);

// ---- FindStreamURL ------------------------------------------------------------------------

class FindStreamURLTest : public ::testing::TestWithParam<TextCase> {};

// The answer is the line right after the last line that contains RESOLUTION=1280x720, taken
// verbatim, with blanks and relative paths kept.
TEST_P(FindStreamURLTest, TakesLineAfterLastMatch) {
    EXPECT_EQ(SiteModule::FindStreamURL(U(GetParam().input)), U(GetParam().expected));
}

// LF, CRLF and a lone CR all end lines. A match on the last line, or a match followed by an empty
// line, gives an empty answer even when an earlier match had a good line after it. The match is a
// substring test, so 1280x7200 counts too.
INSTANTIATE_TEST_SUITE_P(
    Playlists, FindStreamURLTest,
    ::testing::Values(
        TextCase{"Typical",
                 "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=640x360\nlow.m3u8\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=1280x720\nhttp://s/720.m3u8\n",
                 "http://s/720.m3u8"},
        TextCase{"CrLf", "#EXTM3U\r\n#X:RESOLUTION=1280x720\r\nhttp://s/720.m3u8\r\n",
                 "http://s/720.m3u8"},
        TextCase{"LoneCr", "#EXTM3U\r#X:RESOLUTION=1280x720\rhttp://s/720.m3u8\r",
                 "http://s/720.m3u8"},
        TextCase{"NoFinalLineBreak", "#X:RESOLUTION=1280x720\nhttp://s/720.m3u8",
                 "http://s/720.m3u8"},
        TextCase{"SecondMatchWins", "R RESOLUTION=1280x720\nfirst\nRESOLUTION=1280x720\nsecond\n",
                 "second"},
        TextCase{"LaterMatchBeforeEmptyLineEmpties",
                 "RESOLUTION=1280x720\nfirst\nRESOLUTION=1280x720\n\nlast\n", ""},
        TextCase{"MatchOnlyOnLastLine", "#EXTM3U\nlow.m3u8\n#X:RESOLUTION=1280x720", ""},
        TextCase{"MatchBeforeEmptyLine", "#X:RESOLUTION=1280x720\n\nhttp://s/720.m3u8\n", ""},
        TextCase{"SubstringOfLongerValue", "#X:RESOLUTION=1280x7200\nodd\n", "odd"},
        TextCase{"RelativeLineUnchanged", "#X:RESOLUTION=1280x720\n720p/index.m3u8\n",
                 "720p/index.m3u8"},
        TextCase{"BlanksKept", "#X:RESOLUTION=1280x720\n  spaced  \n", "  spaced  "},
        TextCase{"NoMatch", "#EXTM3U\n#X:RESOLUTION=640x360\nlow.m3u8\n", ""},
        TextCase{"Empty", "", ""}),
    CaseName);

// ---- Form body ----------------------------------------------------------------------------

struct FormCase {
    const char* name;
    const char* username;
    const char* password;
    const char* body;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    PrintCase(c, os);
}

class FormBodyTest : public ::testing::TestWithParam<FormCase> {};

// The body is always the three fields in this order: each value is trimmed, then percent-encoded
// from UTF-8, with a space as %20 and &, =, + and % escaped so they cannot split or join fields.
TEST_P(FormBodyTest, EncodesFields) {
    const auto& c = GetParam();
    EXPECT_EQ(SiteModule::FormBody(U(c.username), U(c.password)), QByteArray(c.body));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FormBodyTest,
    ::testing::Values(
        FormCase{"Plain", "alice", "secret",
                 "plususername=alice&pluspassword=secret&submit=submit"},
        FormCase{"Trimmed", "  alice\t", "\n secret ",
                 "plususername=alice&pluspassword=secret&submit=submit"},
        FormCase{"BlanksOnlyAreEmpty", "   ", " \t ", "plususername=&pluspassword=&submit=submit"},
        FormCase{"Separators", "a&b=c", "x+y%z",
                 "plususername=a%26b%3Dc&pluspassword=x%2By%25z&submit=submit"},
        FormCase{"InnerBlank", "al ice", "se cret",
                 "plususername=al%20ice&pluspassword=se%20cret&submit=submit"},
        FormCase{"NonAscii", "Jürgen", "Straße€",
                 "plususername=J%C3%BCrgen&pluspassword=Stra%C3%9Fe%E2%82%AC&submit=submit"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the user types, the body keeps its three fields, and decoding a field gives back
// the trimmed text.
TEST(FormBodyFuzzTest, FieldsSurviveAnyText) {
    // The pool mixes blanks, field and URL separators, quotes, multi-byte letters, a no-break
    // space, one character outside the BMP (a surrogate pair) and line breaks, so trimming and
    // encoding meet all of them.
    const QString pool = U(" \t&=+%;?#/\\\"'aZ09äüß€\u00a0\U0001F600\r\n");
    // A fixed seed makes every round, and any failure it finds, the same on each run.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 2000; ++round) {
        QString user, pass;
        for (QString* s : {&user, &pass}) {
            // Lengths run from 0 to 11, so empty fields are covered as well.
            const int length = random.bounded(12);
            for (int i = 0; i < length; ++i) {
                // The emoji is the only surrogate pair in the pool, so a low surrogate never sits
                // at index 0 and a high one is never last; both mid() calls stay inside the pool
                // and always append the whole pair.
                const int at = random.bounded(int(pool.size()));
                // keep surrogate pairs whole
                if (pool[at].isLowSurrogate())
                    s->append(pool.mid(at - 1, 2));
                else if (pool[at].isHighSurrogate())
                    s->append(pool.mid(at, 2));
                else
                    s->append(pool[at]);
            }
        }
        // Splitting on & gives exactly three parts only if neither encoded value holds a raw &,
        // which is the property checked.
        const QList<QByteArray> fields = SiteModule::FormBody(user, pass).split('&');
        ASSERT_EQ(fields.size(), 3) << user.toStdString() << " / " << pass.toStdString();
        ASSERT_TRUE(fields[0].startsWith("plususername="));
        ASSERT_TRUE(fields[1].startsWith("pluspassword="));
        ASSERT_EQ(fields[2], "submit=submit");
        // Both prefixes, "plususername=" and "pluspassword=", are 13 characters long, so mid(13)
        // leaves just the encoded value to decode back.
        EXPECT_EQ(QUrl::fromPercentEncoding(fields[0].mid(13)), user.trimmed());
        EXPECT_EQ(QUrl::fromPercentEncoding(fields[1].mid(13)), pass.trimmed());
    }
}

// ---- Body decoding and stream address -----------------------------------------------------

TEST(DecodeBodyTest, FindsMarkerWhateverTheEncoding) {
    // The same link is served as UTF-8 bytes and as Latin-1 bytes under a range of Content-Type
    // headers, including none, an empty one, a quoted charset and a Latin-1 body labelled utf-8;
    // the marker must be found in every case.
    const QString link = QStringLiteral("http://v/m.m3u8");
    const QByteArray utf8 = TestSite::MemberPageLinking(link);
    const QByteArray latin1 = TestSite::MemberPageLinking(link, true);
    struct {
        QByteArray body;
        const char* contentType;
    } cases[] = {{utf8, "text/html; charset=utf-8"},
                 {utf8, "text/html; charset=\"UTF-8\""},
                 {utf8, "text/html"},
                 {utf8, ""},
                 {latin1, "text/html; charset=ISO-8859-1"},
                 {latin1, "text/html;charset=windows-1252"},
                 {latin1, "text/html"},
                 {latin1, "text/html; charset=utf-8"}};
    for (const auto& c : cases)
        EXPECT_EQ(SiteModule::FindVideoLink(SiteModule::DecodeBody(c.body, U(c.contentType))), link)
            << c.contentType;
}

struct AddressCase {
    const char* name;
    const char* line;
    const char* expected;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    PrintCase(c, os);
}

class UsableStreamURLTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UsableStreamURLTest, AcceptsOnlyHttp) {
    EXPECT_EQ(SiteModule::UsableStreamURL(U(GetParam().line),
                                          QStringLiteral("http://site:8080/video/master.m3u8")),
              U(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UsableStreamURLTest,
    ::testing::Values(
        AddressCase{"AbsoluteUnchanged", "http://cdn/x/720.m3u8?t=a%20b",
                    "http://cdn/x/720.m3u8?t=a%20b"},
        AddressCase{"Https", "https://cdn/720.m3u8", "https://cdn/720.m3u8"},
        AddressCase{"Relative", "720p/index.m3u8", "http://site:8080/video/720p/index.m3u8"},
        AddressCase{"ParentFolder", "../hls/720.m3u8", "http://site:8080/hls/720.m3u8"},
        AddressCase{"RootRelative", "/hls/720.m3u8", "http://site:8080/hls/720.m3u8"},
        AddressCase{"SchemeRelative", "//cdn/720.m3u8", "http://cdn/720.m3u8"},
        AddressCase{"File", "file:///etc/passwd", ""},
        AddressCase{"OtherScheme", "rtmp://cdn/live", ""},
        AddressCase{"Data", "data:text/plain,hello", ""},
        AddressCase{"NoHost", "http:///720.m3u8", ""}, AddressCase{"Blank", "   ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The whole sequence against the test site ---------------------------------------------

class GetStreamURLTest : public ::testing::Test {
protected:
    // The defaults are the account the test site accepts unless a test changes it.
    QString Run(const QString& user = QStringLiteral("alice"),
                const QString& pass = QStringLiteral("secret")) {
        return SiteModule::GetStreamURL(user, pass, site.Host());
    }

    // Members are destroyed in reverse order, so the scoped installation of the recorder ends
    // before the recorder itself goes away.
    TestSite site;
    RecordingUserInterface ui;
    ScopedUserInterface installed{ui};
};

// A successful run makes exactly two requests: the log-in POST, then the playlist GET carrying the
// session cookie the log-in set. Neither sends a User-Agent; the log-in carries Origin and Referer
// built from the site's host.
TEST_F(GetStreamURLTest, LogsInAndFetchesPlaylistWithCookie) {
    const QString stream = site.URL("/hls/720p.m3u8");
    EXPECT_EQ(Run(), stream);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(" | ").toStdString();
    // The site records any request it could not match as a fault; none are expected here.
    EXPECT_TRUE(site.Faults().isEmpty()) << site.Faults().join(" | ").toStdString();

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.path, "/status/");
    EXPECT_EQ(login.body, QByteArray("plususername=alice&pluspassword=secret&submit=submit"));
    EXPECT_FALSE(login.hasUserAgent);
    EXPECT_EQ(login.Header("Origin"), "http://" + site.Host());
    EXPECT_EQ(login.Header("Referer"), "http://" + site.Host() + "/status/");

    const auto& playlist = requests[1];
    EXPECT_EQ(playlist.method, "GET");
    EXPECT_EQ(playlist.path, TestSite::PlaylistPath());
    EXPECT_TRUE(playlist.body.isEmpty());
    EXPECT_TRUE(playlist.Header("Content-Type").isEmpty());
    EXPECT_EQ(playlist.Header("Cookie"), site.SessionCookie());
    EXPECT_FALSE(playlist.hasUserAgent);
}

// The site expects the trimmed name and an empty password, so a non-empty result shows trimming
// and encoding of &, = and + reached the server intact.
TEST_F(GetStreamURLTest, SendsTrimmedAndEncodedAccount) {
    site.SetAccount(U("Jürgen & Co=+"), QString());
    EXPECT_FALSE(Run(U("  Jürgen & Co=+ "), QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(" | ").toStdString();
    EXPECT_TRUE(site.Faults().isEmpty()) << site.Faults().join(" | ").toStdString();
}

// Answers that still lead to the stream, and what the stream URL then is.
struct SuccessCase {
    const char* name;
    std::function<void(TestSite&)> setup;
    std::function<QString(const TestSite&)> expected;
};

void PrintTo(const SuccessCase& c, std::ostream* os) {
    PrintCase(c, os);
}

class GetStreamURLSuccessTest : public ::testing::TestWithParam<SuccessCase> {};

// Each case builds its own site and recorder, so one row's answers never carry over to the next.
TEST_P(GetStreamURLSuccessTest, FindsStream) {
    TestSite site;
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);
    GetParam().setup(site);
    EXPECT_EQ(SiteModule::GetStreamURL("alice", "secret", site.Host()), GetParam().expected(site));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GetStreamURLSuccessTest,
    ::testing::Values(
        SuccessCase{"ThreeLoginRedirects",
                    [](TestSite& s) {
                        // Three redirects after the log-in are still followed; the failure table
                        // shows that four are not.
                        s.SetLoginAnswer(TestSite::Answer::Redirect(3, "/member/"));
                        s.SetRoute("/member/", TestSite::Answer::Page(
                                                   TestSite::MemberPageLinking(s.PlaylistURL())));
                    },
                    [](const TestSite& s) { return s.URL("/hls/720p.m3u8"); }},
        SuccessCase{"CrLfPlaylist",
                    [](TestSite& s) {
                        s.SetPlaylist(TestSite::MasterPlaylist(s.URL("/hls/720p.m3u8"), true));
                    },
                    [](const TestSite& s) { return s.URL("/hls/720p.m3u8"); }},
        SuccessCase{"RelativeStreamLine",
                    [](TestSite& s) { s.SetPlaylist(TestSite::MasterPlaylist("720p/index.m3u8")); },
                    [](const TestSite& s) { return s.URL("/video/720p/index.m3u8"); }},
        SuccessCase{"RelativeToRedirectedPlaylist",
                    [](TestSite& s) {
                        // The relative line hi/i.m3u8 resolves against the address the playlist
                        // came from after the redirect, /media/master.m3u8, which gives
                        // /media/hi/i.m3u8 rather than a path under /video/.
                        s.SetPlaylistAnswer(TestSite::Answer::Redirect(1, "/media/master.m3u8"));
                        s.SetRoute("/media/master.m3u8",
                                   TestSite::Answer::Page(TestSite::MasterPlaylist("hi/i.m3u8")));
                    },
                    [](const TestSite& s) { return s.URL("/media/hi/i.m3u8"); }},
        SuccessCase{"Latin1PageWithCharset",
                    [](TestSite& s) {
                        // A Latin-1 member page must be decoded correctly whether or not the
                        // header names its charset.
                        s.SetMemberPage(TestSite::MemberPageLinking(s.PlaylistURL(), true),
                                        "text/html; charset=ISO-8859-1");
                    },
                    [](const TestSite& s) { return s.URL("/hls/720p.m3u8"); }},
        SuccessCase{"Latin1PageWithoutCharset",
                    [](TestSite& s) {
                        s.SetMemberPage(TestSite::MemberPageLinking(s.PlaylistURL(), true),
                                        "text/html");
                    },
                    [](const TestSite& s) { return s.URL("/hls/720p.m3u8"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures: exactly one message box, empty answer.
struct FailureCase {
    const char* name;
    std::function<void(TestSite&)> setup;
    // With prefixOnly, the test also requires text after the prefix, so the transfer's own error
    // text must follow it.
    const char* message; // the whole message, or its start when prefixOnly
    bool prefixOnly = false;
    // The empty default is contained in every string, so rows without a detail only check the
    // prefix.
    const char* detail = ""; // part of the transfer's error text
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    PrintCase(c, os);
}

class GetStreamURLFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GetStreamURLFailureTest, ShowsOneMessage) {
    const auto& c = GetParam();
    ScopedStallTimeout shortStall(1);
    TestSite site;
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);
    c.setup(site);
    EXPECT_EQ(SiteModule::GetStreamURL("alice", "secret", site.Host()), QString());
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join(" | ").toStdString();
    const QString message = ui.messages[0];
    // Transfer failures report a variable error text, so only its start and a key word are fixed;
    // HTTP status and parsing failures are compared whole.
    if (c.prefixOnly) {
        EXPECT_TRUE(message.startsWith(U(c.message))) << message.toStdString();
        EXPECT_GT(message.size(), int(strlen(c.message))) << "no error text";
        EXPECT_TRUE(message.contains(U(c.detail), Qt::CaseInsensitive)) << message.toStdString();
    } else {
        EXPECT_EQ(message, U(c.message));
    }
}

// Short helpers keep each table row on one line.
void Login(TestSite& s, const TestSite::Answer& a) {
    s.SetLoginAnswer(a);
}
void Playlist(TestSite& s, const TestSite::Answer& a) {
    s.SetPlaylistAnswer(a);
}

// Failures come in four kinds: an HTTP status other than success, including 204 and a 404 reached
// through a redirect; a transfer error reported with its code and error text; a page without a
// usable link (NotFound); and a playlist without a usable stream line.
INSTANTIATE_TEST_SUITE_P(
    Answers, GetStreamURLFailureTest,
    ::testing::Values(
        FailureCase{"Login404", [](TestSite& s) { Login(s, TestSite::Answer::Status(404)); },
                    "Got HTTP error: 404"},
        FailureCase{"Login500", [](TestSite& s) { Login(s, TestSite::Answer::Status(500)); },
                    "Got HTTP error: 500"},
        FailureCase{"Login204", [](TestSite& s) { Login(s, TestSite::Answer::Status(204)); },
                    "Got HTTP error: 204"},
        FailureCase{"LoginRedirectedToMissingPage",
                    [](TestSite& s) { Login(s, TestSite::Answer::Redirect(3, "/missing")); },
                    "Got HTTP error: 404"},
        FailureCase{"LoginFourRedirects",
                    [](TestSite& s) { Login(s, TestSite::Answer::Redirect(4, "/member/")); },
                    "Failed to query website: 47 ", true, "redirects"},
        FailureCase{
            "LoginRedirectToFile",
            [](TestSite& s) { Login(s, TestSite::Answer::Redirect(1, "file:///etc/passwd")); },
            "Failed to query website: 1 ", true, "file"},
        FailureCase{"LoginClosed", [](TestSite& s) { Login(s, TestSite::Answer::Close()); },
                    "Failed to query website: 52 ", true},
        FailureCase{"LoginStalled", [](TestSite& s) { Login(s, TestSite::Answer::Stall()); },
                    "Failed to query website: 28 ", true, "too slow"},
        FailureCase{
            "LoginBodyOverLimit",
            [](TestSite& s) { Login(s, TestSite::Answer::Large(HttpClient::MaxOutputSize + 1)); },
            "Failed to query website: 23 Response body larger than 16 MiB; transfer "
            "stopped"},
        FailureCase{"WrongAccount", [](TestSite& s) { s.SetAccount("alice", "other"); }, NotFound},
        FailureCase{"PageWithoutMarker",
                    [](TestSite& s) { s.SetMemberPage("<a href=\"http://v/m.m3u8\">"); }, NotFound},
        FailureCase{"MarkerWithoutHttp",
                    [](TestSite& s) {
                        s.SetMemberPage(U("DoZedo-Video-Link für QT: \"ftp://v/\"").toUtf8());
                    },
                    NotFound},
        FailureCase{"Playlist404", [](TestSite& s) { Playlist(s, TestSite::Answer::Status(404)); },
                    "Got HTTP error: 404"},
        FailureCase{"Playlist500", [](TestSite& s) { Playlist(s, TestSite::Answer::Status(500)); },
                    "Got HTTP error: 500"},
        FailureCase{"PlaylistDropped",
                    [](TestSite& s) {
                        // The connection drops part way through a well-formed playlist, so the
                        // download fails instead of yielding a truncated body.
                        Playlist(s, TestSite::Answer::DropMidBody(TestSite::MasterPlaylist("x")));
                    },
                    "Failed to download file: 18 ", true},
        FailureCase{"PlaylistStalled", [](TestSite& s) { Playlist(s, TestSite::Answer::Stall()); },
                    "Failed to download file: 28 ", true, "too slow"},
        FailureCase{"PlaylistEndless",
                    [](TestSite& s) { Playlist(s, TestSite::Answer::Endless()); },
                    "Failed to download file: 23 ", true, "16 MiB"},
        FailureCase{"MatchOnlyOnLastLine",
                    [](TestSite& s) { s.SetPlaylist("#EXTM3U\nlow.m3u8\n#X:RESOLUTION=1280x720"); },
                    "Failed to find stream URL."},
        FailureCase{"EmptyLineAfterMatch",
                    [](TestSite& s) {
                        // An empty line right after the match yields no stream line, even though a
                        // URL follows it.
                        s.SetPlaylist("#EXTM3U\n#X:RESOLUTION=1280x720\n\nhttp://s/x.m3u8\n");
                    },
                    "Failed to find stream URL."},
        FailureCase{
            "FileStreamLine",
            [](TestSite& s) { s.SetPlaylist(TestSite::MasterPlaylist("file:///etc/passwd")); },
            "Failed to find stream URL."}),
    [](const auto& info) { return std::string(info.param.name); });

// No site listens on this host, so the log-in request fails before any HTTP answer and is reported
// as a query failure.
TEST(GetStreamURLConnectTest, RefusedPortIsQueryFailure) {
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);
    EXPECT_EQ(SiteModule::GetStreamURL("alice", "secret", TestSite::RefusingHost()), QString());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Failed to query website: 7 "))
        << ui.messages[0].toStdString();
}

// Quitting the application while the log-in waits ends the sequence silently.
TEST_F(GetStreamURLTest, QuittingDuringTransferShowsNothing) {
    // The log-in answer never comes, so the sequence is still waiting when the application is told
    // to quit.
    site.SetLoginAnswer(TestSite::Answer::Stall());
    // A sentinel value tells a sequence that never returned apart from one that returned an empty
    // answer.
    QString result = QStringLiteral("not run");
    // Run starts from inside the event loop, as it does in the program; exit is scheduled 200 ms
    // later, while the log-in still waits.
    QTimer::singleShot(0, [&] { result = Run(); });
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(result, QString());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(" | ").toStdString();
    // The playlist is never requested once quitting has ended the log-in.
    EXPECT_TRUE(site.RequestsTo(TestSite::PlaylistPath()).empty());
}
} // namespace
