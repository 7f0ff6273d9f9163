#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The program's run-time exception family. The download step catches every
// RuntimeException and shows its full class name and its message.
class RuntimeException : public std::exception {
public:
    explicit RuntimeException(QString message = {});

    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Use of an object that is not there.
class NilObjectException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// A file or device operation failed.
class IOException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// The full name of the exception's dynamic class, with its enclosing namespaces.
QString FullTypeName(const std::exception& e);
