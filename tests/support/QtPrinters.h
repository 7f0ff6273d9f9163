/*
 * gtest finds these PrintTo overloads by argument lookup and uses them in failure messages,
 * printing each string quoted after conversion to std::string.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

// Readable gtest failure output for Qt's text types.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}
// An empty optional prints as a marker, so it stays distinct from an empty string in the output.
inline void PrintTo(const std::optional<QString>& s, std::ostream* os) {
    if (s)
        PrintTo(*s, os);
    else
        *os << "(no value)";
}
