#pragma once

#include <QString>
#include <QtGlobal>

// The progress display of a running download: the bar's step out of 500 and the status line
// with the percentage done and the estimated time left.
namespace StatusLine {
// Steps of the progress bar once the total duration is known.
constexpr int kSteps = 500;

// A double as a whole number, truncated toward zero; NaN gives 0 and values beyond the
// 64-bit range give its nearest end.
qint64 TruncateToInt64(double value);

// The bar's step for the fraction done: fraction x 500, rounded (halves away from zero).
qint64 Step(double fraction);

// "25.0% 3:01m": the fraction as a percentage with one decimal, and the time left, estimated
// as elapsed / fraction - elapsed, as whole minutes and two-digit seconds. When the estimate
// is no finite number (nothing done yet), the time left reads "-:--m".
QString Text(double fraction, double elapsedSeconds);
} // namespace StatusLine
