#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>
#include <memory>

// A lock that keeps the machine from going to sleep while the program does work the user asked
// for. It is a sleep inhibitor of the login manager (systemd-logind) taken over the system bus;
// the lock lasts as long as its descriptor is open.
//
// It stands for a user-initiated activity (activity options 0xFFFFFF: the system does not go to
// idle sleep, the display may still sleep). That maps to what="sleep", mode="block": suspending,
// idle or requested, is held off until the lock ends, while the display may still blank and
// nothing else is held back.
class SleepInhibitor {
public:
    // The name the login manager shows as the holder of the lock.
    static const QString ApplicationName;

    // Takes the lock with `why` as its reason. None when there is no system bus, no login
    // manager, or the lock is refused; nothing is reported then. The system bus is the one
    // that DBUS_SYSTEM_BUS_ADDRESS names at the time of the call (else the standard socket).
    static std::shared_ptr<SleepInhibitor> Begin(const QString& why);

    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Ends the lock; a second call does nothing.
    void End();
    // True until End.
    bool Held() const { return descriptor_.isValid(); }

private:
    explicit SleepInhibitor(QDBusUnixFileDescriptor descriptor);

    QDBusUnixFileDescriptor descriptor_;
};
