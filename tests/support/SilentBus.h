#pragma once

#include "PrivateLogind.h"
#include "TestEnvironment.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <vector>

// A system bus that has stopped answering: a Unix socket that accepts every connection and
// never reads or writes a byte. Connections stay open until the other side closes them. While
// it lives, DBUS_SYSTEM_BUS_ADDRESS points at it; the previous value comes back afterwards.
// Beside it runs a private bus that does answer, to make session-bus calls to meanwhile (it
// needs the tools that PrivateLogind::MissingTools asks for).
class SilentBus {
public:
    SilentBus();
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // What went wrong on start, empty when the socket listens and the session bus runs.
    QString Problem() const;
    // See PrivateLogind::SessionCallAnswers.
    bool SessionCallAnswers() { return session_.SessionCallAnswers(); }
    // Connections made to it so far.
    int Connections();
    // How many of them the other side has closed.
    int ClosedConnections();

private:
    void AcceptWaiting();

    PrivateLogind session_{PrivateLogind::Kind::NoLogind};
    QTemporaryDir dir_;
    int listener_ = -1;
    std::vector<int> accepted_;
    std::optional<TestEnvironment::ScopedVariable> systemBus_;
};
