#pragma once

#include "TestEnvironment.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

// A private D-Bus bus with a stand-in for the login manager (python3-dbusmock's logind
// template) on it. While it lives, DBUS_SYSTEM_BUS_ADDRESS points at this bus; the previous
// value comes back afterwards.
class PrivateLogind {
public:
    enum class Kind {
        Logind,   // grants sleep locks and lists them
        Refusing, // answers Inhibit with an access-denied error
        NoLogind, // the bus only: nobody owns the login manager's name
        HeldBack, // grants and lists sleep locks like Logind, but holds back its answer to each
                  // Inhibit call until AnswerInhibit
    };

    struct Inhibitor {
        QString what, who, why, mode;
    };

    // Why the stand-in cannot run on this machine (dbus-daemon or dbusmock missing), or none.
    static std::optional<QString> MissingTools();

    explicit PrivateLogind(Kind kind = Kind::Logind);
    ~PrivateLogind();
    PrivateLogind(const PrivateLogind&) = delete;
    PrivateLogind& operator=(const PrivateLogind&) = delete;

    // True when the bus (and the stand-in, for Logind and Refusing) came up.
    bool Running() const { return problem_.isEmpty(); }
    // What went wrong on start, empty when running.
    const QString& Problem() const { return problem_; }
    const QString& Address() const { return address_; }

    // The locks the stand-in holds now; none when it cannot be asked.
    std::optional<std::vector<Inhibitor>> Inhibitors();
    // Waits (up to a generous limit, the event loop running) until the reasons of the locks held
    // are exactly these, in any order; the stand-in notices a closed lock descriptor a moment
    // after it closes.
    bool WaitForReasons(QStringList reasons);

    // HeldBack: true once an Inhibit call has reached the stand-in.
    bool InhibitCalled() const;
    // HeldBack: lets the stand-in answer the Inhibit call it holds back, and later ones at once.
    void AnswerInhibit();

    // Makes a new session-bus connection to this bus (DBUS_SESSION_BUS_ADDRESS pointed at it)
    // from the calling thread and asks the bus for its id; true when the answer came within a
    // few seconds.
    bool SessionCallAnswers();

private:
    bool StartBus();
    bool StartMock(Kind kind);
    bool WaitForName();
    bool AddMethod(const QString& name, const QString& inSignature, const QString& outSignature,
                   const QString& code);
    bool HoldBackInhibit();

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> mock_;
    QString address_;
    QString connectionName_;
    QString problem_;
    std::optional<TestEnvironment::ScopedVariable> systemBus_;
};
