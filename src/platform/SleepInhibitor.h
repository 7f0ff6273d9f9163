#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <memory>

class QSocketNotifier;
class QTimer;
struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// A lock that keeps the machine from going to sleep while the program does work the user asked
// for. It is a sleep inhibitor of the login manager (systemd-logind) taken over the system bus;
// the lock lasts as long as its descriptor is open.
//
// It stands for a user-initiated activity (activity options 0xFFFFFF: the system does not go to
// idle sleep, the display may still sleep). That maps to what="sleep", mode="block": suspending,
// idle or requested, is held off until the lock ends, while the display may still blank and
// nothing else is held back.
//
// Nothing ever waits for the bus. The lock is asked for over a connection of its own, driven by
// the event loop of the thread that began it: connecting, the handshake and the login manager's
// answer each move on as the socket becomes ready. It is sd-bus rather than QtDBus, which
// connects every bus of the process on one shared thread, so that a system bus that hangs would
// hold up the session bus too. The whole exchange has a few seconds; a lock that has not come by
// then is not taken.
class SleepInhibitor {
public:
    // The name the login manager shows as the holder of the lock.
    static const QString ApplicationName;

    // Asks for the lock with `why` as its reason and answers at once with a lock that is pending
    // until the login manager answers. None when the system bus cannot even be connected to (no
    // socket). A lock that is refused, or does not come in time, is simply not held; nothing is
    // reported either way. The system bus is the one that DBUS_SYSTEM_BUS_ADDRESS names at the
    // time of the call (else the standard socket).
    static std::shared_ptr<SleepInhibitor> Begin(const QString& why);

    // Ends the lock, as End does.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Ends the lock: a held one is released, a pending one is given up (its connection closes,
    // and a lock granted too late goes with it). A second call does nothing.
    void End();
    // True while the login manager's answer is awaited.
    bool Pending() const { return bus_ != nullptr; }
    // True once the lock has come, until End.
    bool Held() const { return descriptor_ >= 0; }

private:
    SleepInhibitor() = default;

    bool Ask(const QString& why);
    void TakeAnswer(sd_bus_message* answer);
    void Process();
    void Watch();
    void CloseBus();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* call_ = nullptr;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QTimer> wakeUp_;
    QDeadlineTimer deadline_;
    bool answered_ = false;
    int descriptor_ = -1;
};
