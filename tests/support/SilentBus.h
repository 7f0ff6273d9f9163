#pragma once

#include "TestEnvironment.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <vector>

// A system bus that has stopped answering: a Unix socket that accepts every connection and
// never reads or writes a byte. Connections stay open until the other side closes them. While
// it lives, DBUS_SYSTEM_BUS_ADDRESS points at it; the previous value comes back afterwards.
class SilentBus {
public:
    SilentBus();
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // True when the socket listens.
    bool Listening() const { return listener_ >= 0; }
    // Connections made to it so far.
    int Connections();
    // How many of them the other side has closed.
    int ClosedConnections();

private:
    void AcceptWaiting();

    QTemporaryDir dir_;
    int listener_ = -1;
    std::vector<int> accepted_;
    std::optional<TestEnvironment::ScopedVariable> systemBus_;
};
