/*
 * ProgressBar stores the double it is given and maps it in Show to the int QProgressBar displays:
 * NaN shows 0, and 2.6 with maximum 2 shows 2.
 */
#include "platform/ProgressBar.h"

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 1);
}

void ProgressBar::SetValue(double value) {
    value_ = value;
    Show();
}

void ProgressBar::SetMaximum(int maximum) {
    setRange(0, maximum);
    Show();
}

void ProgressBar::Show() {
    const double shown = std::isnan(value_) ? 0.0 : std::clamp(value_, 0.0, double(maximum()));
    setValue(static_cast<int>(std::lround(shown)));
}
