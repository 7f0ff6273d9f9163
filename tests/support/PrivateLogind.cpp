/*
 * Starts a dbus-daemon of its own on a socket in a temporary folder, points
 * DBUS_SYSTEM_BUS_ADDRESS at it and runs python3-dbusmock there as the login manager, shaped by
 * Kind. The constructor goes step by step (bus, mock, name on the bus, extra methods) and stops at
 * the first failure, leaving its reason in problem_. One named Qt connection per object, made in
 * WaitForName, serves AddMethod and Inhibitors; HeldBack's Inhibit and the tests talk through two
 * marker files in the same folder. The destructor drops the connection and ends the mock before
 * the bus.
 */
#include "PrivateLogind.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

namespace {
// Debian's own interpreter, which has python3-dbusmock; another python3 may come first on PATH.
const QString Python = QStringLiteral("/usr/bin/python3");
const QString DBusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
const QString LoginService = QStringLiteral("org.freedesktop.login1");
const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString LoginManager = QStringLiteral("org.freedesktop.login1.Manager");
// Limits in milliseconds: starting a process or claiming a name, a blocking call or a wait for
// locks, and the session-bus probe.
constexpr int StartLimitMs = 30000;
constexpr int WaitLimitMs = 20000;
constexpr int SessionCallLimitMs = 5000;

// Numbers the objects so each gets its own connection name; Qt hands back the existing connection
// when a name is reused, so two objects on different buses would otherwise share one. Atomic for
// objects made on different threads.
QAtomicInt instances;

// Asks with SIGTERM first and falls back to SIGKILL after five seconds; a process never started or
// already ended is left alone.
void Stop(std::unique_ptr<QProcess>& process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}
} // namespace

std::optional<QString> PrivateLogind::MissingTools() {
    if (!QFileInfo(DBusDaemon).isExecutable())
        return QStringLiteral("dbus-daemon is not installed at ") + DBusDaemon;
    if (!QFileInfo(Python).isExecutable())
        return QStringLiteral("no Python interpreter at ") + Python;
    QProcess probe;
    // Importing the module proves this interpreter has dbusmock; any error or non-zero exit counts
    // as missing.
    probe.start(Python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(StartLimitMs) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed for ") + Python;
    return std::nullopt;
}

// QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder with everything in
// it when the object goes.
PrivateLogind::PrivateLogind(Kind kind)
    : dir_(QDir::tempPath() + QStringLiteral("/trelvix-bus-XXXXXX")),
      connectionName_(
          QStringLiteral("trelvix-test-logind-%1").arg(instances.fetchAndAddRelaxed(1))) {
    if (!dir_.isValid()) {
        problem_ = QStringLiteral("cannot make a temporary folder for the bus");
        return;
    }
    if (!StartBus())
        return;
    // Set only once the bus runs, so the variable never points at a bus that failed to start; its
    // destructor restores the old value.
    systemBus_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    // NoLogind ends here with the bus alone; a failed step returns with problem_ already set.
    if (kind == Kind::NoLogind || !StartMock(kind) || !WaitForName())
        return;
    // Refusing's mock has no template, so its only method is this Inhibit with logind's signature
    // (what, who, why and mode in, a file descriptor out), which raises access denied.
    if (kind == Kind::Refusing)
        AddMethod(QStringLiteral("Inhibit"), QStringLiteral("ssss"), QStringLiteral("h"),
                  QStringLiteral("raise dbus.exceptions.DBusException('Permission denied', "
                                 "name='org.freedesktop.DBus.Error.AccessDenied')"));
    else if (kind == Kind::HeldBack)
        HoldBackInhibit();
}

PrivateLogind::~PrivateLogind() {
    QDBusConnection::disconnectFromBus(connectionName_);
    Stop(mock_);
    Stop(bus_);
}

bool PrivateLogind::StartBus() {
    // A bus of its own: no service activation, everyone may own and call everything.
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        problem_ = QStringLiteral("cannot write ") + config;
        return false;
    }
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(dir_.filePath(QStringLiteral("bus")))
            .toUtf8());
    file.close();

    bus_ = std::make_unique<QProcess>();
    // Separate channels keep the address alone on stdout and save stderr for the failure message.
    bus_->setProcessChannelMode(QProcess::SeparateChannels); // its warnings only clutter
    bus_->start(DBusDaemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
    QByteArray printed;
    const QDeadlineTimer deadline(StartLimitMs);
    // --print-address=1 writes the address and a newline to stdout; reading stops at that newline,
    // at the daemon's exit or after thirty seconds, whichever comes first.
    while (!printed.contains('\n') && bus_->state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        bus_->waitForReadyRead(int(deadline.remainingTime()));
        printed += bus_->readAllStandardOutput();
    }
    // An empty address means the daemon printed nothing in time.
    address_ = QString::fromUtf8(printed).trimmed();
    if (address_.isEmpty()) {
        problem_ = QStringLiteral("dbus-daemon did not start: ") +
                   QString::fromLocal8Bit(bus_->readAllStandardError());
        return false;
    }
    return true;
}

bool PrivateLogind::StartMock(Kind kind) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    // Both addresses point at the private bus, so the mock reaches no other bus either way.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    mock_ = std::make_unique<QProcess>();
    mock_->setProcessEnvironment(env);
    mock_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("--system"), QStringLiteral("--logfile"),
                          dir_.filePath(QStringLiteral("calls.log"))};
    // Logind gets the full template; Refusing and HeldBack get a bare object at the login
    // manager's name, path and interface, filled in later by AddMethod.
    if (kind == Kind::Logind)
        arguments << QStringLiteral("--template") << QStringLiteral("logind");
    else
        arguments << LoginService << LoginPath << LoginManager;
    mock_->start(Python, arguments);
    // Started only means the interpreter runs; owning the name is checked by WaitForName.
    if (!mock_->waitForStarted(StartLimitMs)) {
        problem_ = QStringLiteral("dbusmock did not start");
        return false;
    }
    return true;
}

bool PrivateLogind::WaitForName() {
    QDBusConnection connection = QDBusConnection::connectToBus(address_, connectionName_);
    if (!connection.isConnected()) {
        problem_ = QStringLiteral("cannot connect to the private bus: ") +
                   connection.lastError().message();
        return false;
    }
    const QDeadlineTimer deadline(StartLimitMs);
    // Polls every 20 ms; a mock that has exited, for example on a Python error, fails at once
    // instead of waiting out the limit.
    while (!connection.interface()->isServiceRegistered(LoginService)) {
        if (mock_->state() == QProcess::NotRunning || deadline.hasExpired()) {
            problem_ = QStringLiteral("dbusmock did not take the login manager's name");
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool PrivateLogind::AddMethod(const QString& name, const QString& inSignature,
                              const QString& outSignature, const QString& code) {
    QDBusMessage add = QDBusMessage::createMethodCall(LoginService, LoginPath,
                                                      QStringLiteral("org.freedesktop.DBus.Mock"),
                                                      QStringLiteral("AddMethod"));
    // Arguments of dbusmock's AddMethod: the interface, the method's name, its in and out
    // signatures, and Python code that reads args and sets ret.
    add << LoginManager << name << inSignature << outSignature << code;
    // connectToBus with the same name returns the connection WaitForName made.
    const QDBusMessage reply = QDBusConnection::connectToBus(address_, connectionName_)
                                   .call(add, QDBus::Block, WaitLimitMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    problem_ = QStringLiteral("cannot give the login manager its ") + name + QStringLiteral(": ") +
               reply.errorMessage();
    return false;
}

// The logind template's own Inhibit and ListInhibitors, the first behind a wait for a file.
bool PrivateLogind::HoldBackInhibit() {
    // The code first creates inhibit-called, then polls every 20 ms until inhibit-answer exists,
    // and only then lets the template grant the lock.
    const QString inhibit = QStringLiteral("import os, time\n"
                                           "from dbusmock.templates import logind\n"
                                           "open('%1', 'w').close()\n"
                                           "while not os.path.exists('%2'):\n"
                                           "    time.sleep(0.02)\n"
                                           "ret = logind.Inhibit(self, *args)\n")
                                .arg(dir_.filePath(QStringLiteral("inhibit-called")),
                                     dir_.filePath(QStringLiteral("inhibit-answer")));
    // ListInhibitors is added too, since the bare object has no template method to list the held
    // locks with.
    return AddMethod(QStringLiteral("Inhibit"), QStringLiteral("ssss"), QStringLiteral("h"),
                     inhibit) &&
           AddMethod(QStringLiteral("ListInhibitors"), QString(), QStringLiteral("a(ssssuu)"),
                     QStringLiteral("from dbusmock.templates import logind\n"
                                    "ret = logind.ListInhibitors(self)\n"));
}

bool PrivateLogind::InhibitCalled() const {
    return QFile::exists(dir_.filePath(QStringLiteral("inhibit-called")));
}

void PrivateLogind::AnswerInhibit() {
    // Opening for writing creates the empty marker; the file stays, so later Inhibit calls pass
    // the wait at once.
    QFile(dir_.filePath(QStringLiteral("inhibit-answer"))).open(QIODevice::WriteOnly);
}

bool PrivateLogind::SessionCallAnswers() {
    const QString name = connectionName_ + QStringLiteral("-session");
    bool answered = false;
    {
        // The session address is read when the connection is made, so it only needs to hold for
        // the connect; the scope ends the connection object and restores the variable before the
        // name is disconnected.
        TestEnvironment::ScopedVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        QDBusConnection session = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        // GetId is answered by the bus daemon itself, so this works for every Kind, NoLogind too.
        answered = session.call(call, QDBus::Block, SessionCallLimitMs).type() ==
                   QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(name);
    return answered;
}

std::optional<std::vector<PrivateLogind::Inhibitor>> PrivateLogind::Inhibitors() {
    QDBusConnection connection = QDBusConnection::connectToBus(address_, connectionName_);
    const QDBusMessage call = QDBusMessage::createMethodCall(LoginService, LoginPath, LoginManager,
                                                             QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = connection.call(call, QDBus::Block, WaitLimitMs);
    // A failed call, such as Refusing with no ListInhibitors or NoLogind with no owner, gives
    // none; an empty array gives an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    // a(ssssuu): what, who, why, mode, uid, pid
    const QDBusArgument list = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());
    std::vector<Inhibitor> result;
    list.beginArray();
    while (!list.atEnd()) {
        Inhibitor entry;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // uid and pid are read to step past them but not kept.
        list >> entry.what >> entry.who >> entry.why >> entry.mode >> uid >> pid;
        list.endStructure();
        result.push_back(entry);
    }
    list.endArray();
    return result;
}

bool PrivateLogind::WaitForReasons(QStringList reasons) {
    // Both sides are sorted, so order does not matter but duplicates do: expecting {"b","a"}
    // matches held reasons "a","b", while {"a"} does not match "a","a".
    reasons.sort();
    const QDeadlineTimer deadline(WaitLimitMs);
    for (;;) {
        if (const auto held = Inhibitors()) {
            QStringList now;
            for (const Inhibitor& entry : *held)
                now << entry.why;
            now.sort();
            if (now == reasons)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // qWait keeps the event loop turning between polls, so the code under test can take or
        // close its locks meanwhile.
        QTest::qWait(20);
    }
}
