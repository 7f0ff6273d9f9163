/*
 * Checks the progress text and step count that the status line derives from a fraction done and
 * the seconds elapsed, and the eleven arguments handed to the converter. The text cases fix
 * rounding to one decimal and the estimate of time left, including nothing done, past the end and
 * beyond an hour. The step cases fix rounding and what NaN and infinity give.
 */
#include "QtPrinters.h"
#include "mainwindow/ConverterArguments.h"
#include "mainwindow/StatusLine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// fraction is the part done, elapsed the seconds since the start, and text the exact display
// expected for them.
struct TextCase {
    double fraction;
    double elapsed;
    const char* text;
};

// Names each case by its expected text, in test names and in failure output.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.text;
}

class StatusLineText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatusLineText, ShowsPercentageAndTimeLeft) {
    const auto& c = GetParam();
    EXPECT_EQ(StatusLine::Text(c.fraction, c.elapsed), QString::fromUtf8(c.text));
}

// Time left is elapsed / fraction − elapsed: for 0.2534 and 10 s that is 39.46 − 10 = 29.46 s,
// shown as 0:29m with the seconds cut; for 0.01 and 60 s it is 6000 − 60 = 5940 s, shown as
// 99:00m.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineText,
    ::testing::Values(
        // 600 s long, at 150 s, 60.5 s after the start: 181.5 s left.
        TextCase{150.0 / 600.0, 60.5, "25.0% 3:01m"}, TextCase{0.2534, 10.0, "25.3% 0:29m"},
        TextCase{1.0, 42.0, "100.0% 0:00m"}, TextCase{0.5, 7.0, "50.0% 0:07m"},
        // Past the end: a negative time left, minutes and seconds each toward zero.
        TextCase{1.5, 225.0, "150.0% -1:-15m"},
        // Nothing done (the position back at 0): no estimate.
        TextCase{0.0, 12.0, "0.0% -:--m"}, TextCase{0.0, 0.0, "0.0% -:--m"},
        // Hours are shown as minutes.
        TextCase{0.01, 60.0, "1.0% 99:00m"}));

// Step is the fraction times 500, rounded half away from zero, so 0.25 gives 125 and 0.0011 gives
// 0.55 and so 1. NaN maps to 0 and infinity to the largest qint64. TruncateToInt64 cuts toward
// zero and pins values below the range to the smallest qint64.
TEST(StatusLineStep, RoundsToFiveHundredStepsAndStaysDefined) {
    EXPECT_EQ(StatusLine::Step(0.25), 125);
    EXPECT_EQ(StatusLine::Step(0.0011), 1);  // 0.55 rounds up
    EXPECT_EQ(StatusLine::Step(0.0009), 0);  // 0.45 rounds down
    EXPECT_EQ(StatusLine::Step(1.2), 600);   // not clamped
    EXPECT_EQ(StatusLine::Step(-0.001), -1); // halves away from zero
    EXPECT_EQ(StatusLine::Step(std::nan("")), 0);
    EXPECT_EQ(StatusLine::Step(std::numeric_limits<double>::infinity()),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(StatusLine::TruncateToInt64(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(StatusLine::TruncateToInt64(-2.9), -2);
}

// With 1e-300 done after 1e10 s the estimate is far beyond any integer, so only the shape of the
// text is checked.
TEST(StatusLineText, HugeEstimatesStayDefined) {
    const QString text = StatusLine::Text(1e-300, 1e10);
    EXPECT_TRUE(text.startsWith(QStringLiteral("0.0% "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('m')));
}

// Spaces in the input and output paths stay inside their single arguments, with no quoting added.
TEST(ConverterArgumentsTest, ElevenArgumentsInTheirOrder) {
    const QStringList args =
        ConverterArguments(QStringLiteral("http://h/s 1.m3u8"), QStringLiteral("/tmp/my film.mp4"));
    EXPECT_EQ(args,
              QStringList({"-headers",
                           "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) "
                           "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/14.1 Safari/605.1.15",
                           "-reconnect", "1", "-i", "http://h/s 1.m3u8", "-c", "copy", "-bsf:a",
                           "aac_adtstoasc", "/tmp/my film.mp4"}));
}
} // namespace
