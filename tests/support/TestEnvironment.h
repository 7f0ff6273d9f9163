#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Every test process runs in a home folder of its own (HOME and the XDG folders point into a
// temporary folder made by the test main), so no test touches the real user's files.
namespace TestEnvironment {
// Points HOME, the XDG folders and the system bus of this process into root (an existing
// folder) and makes the folders; call it before the QApplication is made.
void UsePrivateHome(const QString& root);
// The temporary home folder of this test process.
QString Home();
// A fresh empty folder inside the temporary home, for one test.
QString FreshFolder(const QString& prefix);

// Sets an environment variable of this process for its own life; the earlier value (or its
// absence) comes back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};
} // namespace TestEnvironment
