#pragma once

#include <QString>

// The number at the start of a text, the way BASIC's Val reads it, whatever the user's locale:
// leading blanks (spaces and tabs) are skipped, then an optional sign, digits with an optional
// fraction after a full stop, and an optional exponent ("1e3" is 1000, "2.5E-1" is 0.25).
// Reading stops at the first character that does not fit ("12abc" is 12, "0x1F" is 0). A text
// that does not begin with a number ("N/A", "", "-", ".", "inf") gives 0, and so does a number
// too large or too small for a double.
double Val(const QString& text);
