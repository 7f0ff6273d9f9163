/*
 * Turns the converter's fraction done into the bar's step and the status text. Both go through
 * TruncateToInt64, so a NaN or an enormous quotient from a zero or tiny fraction never reaches an
 * out-of-range cast.
 */
#include "mainwindow/StatusLine.h"

#include <cmath>
#include <limits>

namespace StatusLine {
qint64 TruncateToInt64(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9223372036854775807.0; // 2^63, the first double out of range
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value < -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 Step(double fraction) {
    // Worked values: fraction 0.25 gives 125, and 0.9991 gives 499.55, which rounds to 500.
    return TruncateToInt64(std::round(fraction * kSteps));
}

namespace {
QString Percent(double fraction) {
    return QString::number(fraction * 100.0, 'f', 1) + QLatin1Char('%');
}

// A negative value keeps its sign in front of the padded digits, so -5 reads -05.
QString TwoDigits(qint64 value) {
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(2, '0');
    return value < 0 ? QLatin1Char('-') + digits : digits;
}
} // namespace

QString Text(double fraction, double elapsedSeconds) {
    // Worked example: 60 s elapsed at fraction 0.25 gives left = 240 - 60 = 180 s, shown as 25.0%
    // 3:00m.
    const double left = elapsedSeconds / fraction - elapsedSeconds;
    if (!std::isfinite(left))
        return Percent(fraction) + QStringLiteral(" -:--m");
    const qint64 secondsLeft = TruncateToInt64(left);
    const qint64 minutes = TruncateToInt64(static_cast<double>(secondsLeft) / 60.0);
    // Seconds come from the truncated whole seconds, so an estimate of 119.7 s reads 1:59m.
    const qint64 seconds = secondsLeft % 60;
    return Percent(fraction) + QLatin1Char(' ') + QString::number(minutes) + QLatin1Char(':') +
           TwoDigits(seconds) + QLatin1Char('m');
}
} // namespace StatusLine
