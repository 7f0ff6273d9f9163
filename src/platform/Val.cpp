#include "platform/Val.h"

#include <charconv>

namespace {
bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

double Val(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Only a digit, or a full stop followed by a digit, begins a number; this also keeps
    // from_chars from reading "inf" or "nan".
    const bool number =
        i < text.size() && (IsDigit(text[i]) || (text[i] == QLatin1Char('.') &&
                                                 i + 1 < text.size() && IsDigit(text[i + 1])));
    if (!number)
        return 0.0;
    // A number is made of ASCII characters only; anything else ends it anyway.
    const QByteArray rest = text.mid(i).toLatin1();
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.constData(), rest.constData() + rest.size(),
                                              value, std::chars_format::general);
    (void)end;
    if (error != std::errc())
        return 0.0;
    return negative ? -value : value;
}
