#include "platform/Shell.h"

#include "platform/RuntimeException.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {
// Runners whose completion has not been delivered yet (all on the main thread). Never
// destroyed, so that a runner released late in the process's end still finds it.
std::vector<Shell*>& Unfinished() {
    static auto* shells = new std::vector<Shell*>;
    return *shells;
}

void Forget(Shell* shell) {
    auto& shells = Unfinished();
    shells.erase(std::remove(shells.begin(), shells.end(), shell), shells.end());
}

// Ends a process forked off this one at once, with the system call itself: a sanitizer's
// _exit would first look for leaks in the whole copied program.
[[noreturn]] void ExitForked(int status) {
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

// Called in a new child, between fork and exec, so it uses only async-signal-safe calls.
//
// Should the program end without stopping its child (SIGKILL, a crash), the child must not run
// on unseen: it is sent SIGINT, exactly once, as StopAll sends it (ffmpeg then writes the end
// of its file; at a second signal it gives that up). A parent-death signal set in the child
// would not do: the kernel sends it again each time the child passes from a dying thread of
// the program to the next one, several times in one death.
//
// So a guard is forked off the child before it execs: a bare copy that holds nothing open but a
// pidfd of the program, waits for the program to end and then interrupts the child. The guard
// is the child's own: it is killed when the child ends first.
void StartOrphanGuard(pid_t program) {
    const pid_t child = ::getpid();
    const int programFd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (programFd < 0)
        return; // no pidfds on this kernel: no guard
    if (::_Fork() != 0) {
        ::close(programFd);
        return; // the child goes on to exec
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != child)
        ExitForked(0);
    // No pipe of the program's may stay open because of the guard.
    if (programFd > 0)
        ::close_range(0, programFd - 1, 0);
    ::close_range(programFd + 1, ~0U, 0);
    struct pollfd ended = {programFd, POLLIN, 0};
    while (::syscall(SYS_poll, &ended, 1, -1) < 0 && errno == EINTR) {
    }
    if (::getppid() == child)
        ::kill(child, SIGINT);
    ExitForked(0);
}
} // namespace

Shell::Shell() = default;

Shell::~Shell() {
    Forget(this);
    // Only a runner that nobody held through a std::shared_ptr can get here with its child still
    // running; the child is ended and reaped rather than left behind.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(-1);
    }
}

void Shell::Execute(const QString& program, const QStringList& arguments) {
    if (Mode != 1)
        throw RuntimeException(QStringLiteral("Shell mode %1 is not supported").arg(Mode));
    if (process_)
        throw RuntimeException(QStringLiteral("This shell has already run a program"));

    program_ = program;
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child, between fork and exec.
    const pid_t self = ::getpid();
    process_->setChildProcessModifier([self] {
        // A group of its own: a signal meant for the program's job (Ctrl+C, a closing
        // terminal) reaches only the program, which then stops the child as on quitting.
        ::setpgid(0, 0);
        if (::getppid() != self)
            ExitForked(127); // the program is gone already
        StartOrphanGuard(self);
    });
    connect(process_, &QProcess::readyRead, this, &Shell::OnReadyRead);
    connect(process_, &QProcess::finished, this, &Shell::OnFinished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            OnStartFailed();
    });

    self_ = weak_from_this().lock();
    Unfinished().push_back(this);
    process_->start(program, arguments, QIODevice::ReadOnly);
}

QByteArray Shell::ReadAll() {
    QByteArray out;
    out.swap(pending_);
    if (process_ && process_->isOpen())
        out += process_->readAll();
    return out;
}

bool Shell::IsRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

bool Shell::HasUnreadOutput() const {
    return !pending_.isEmpty() ||
           (process_ && process_->isOpen() && process_->bytesAvailable() > 0);
}

// The process's signals only queue the events: they are delivered from the event loop, so a
// handler never runs inside Execute or inside QProcess's own code.
void Shell::OnReadyRead() {
    if (completed_ || dataQueued_)
        return;
    dataQueued_ = true;
    QMetaObject::invokeMethod(this, &Shell::DeliverData, Qt::QueuedConnection);
}

void Shell::OnFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (endQueued_)
        return;
    endQueued_ = true;
    succeeded_ = exitStatus == QProcess::NormalExit && exitCode == 0;
    // QProcess has read the rest of the child's output before it reports the end; that output
    // is announced before the completion.
    if (HasUnreadOutput())
        OnReadyRead();
    QMetaObject::invokeMethod(this, &Shell::DeliverCompletion, Qt::QueuedConnection);
}

void Shell::OnStartFailed() {
    if (endQueued_)
        return;
    // Qt names the failed call ("execvp: No such file or directory"); the reason alone is kept.
    QString reason = process_->errorString();
    reason.remove(QRegularExpression(QStringLiteral("^exec\\w*: ")));
    pending_ += QStringLiteral("Cannot start %1: %2\n").arg(program_, reason).toUtf8();
    OnFinished(-1, QProcess::NormalExit);
}

void Shell::DeliverData() {
    dataQueued_ = false;
    if (completed_ || !HasUnreadOutput())
        return;
    Event_DataAvailable();
}

void Shell::DeliverCompletion() {
    if (completed_)
        return;
    completed_ = true;
    Forget(this);
    // However the handler ends, the runner lets go of itself only after it has returned, and
    // never from inside its own call: the last reference travels in a queued call to the
    // application object and is dropped there.
    const auto release = qScopeGuard([this] {
        if (!self_)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [keep = std::move(self_)] {}, Qt::QueuedConnection);
    });
    Event_Completed();
}

void Shell::StopAll(int graceMs) {
    std::vector<QPointer<Shell>> shells(Unfinished().begin(), Unfinished().end());
    const auto running = [](const QPointer<Shell>& shell) { return shell && shell->IsRunning(); };

    for (const auto& shell : shells)
        if (running(shell) && shell->process_->processId() > 0) {
            shell->stoppedByStopAll_ = true;
            ::kill(static_cast<pid_t>(shell->process_->processId()), SIGINT);
        }

    const QDeadlineTimer grace(std::max(graceMs, 0));
    for (const auto& shell : shells)
        if (running(shell))
            shell->process_->waitForFinished(
                static_cast<int>(std::max<qint64>(grace.remainingTime(), 0)));

    for (const auto& shell : shells)
        if (running(shell)) {
            shell->process_->kill();
            shell->process_->waitForFinished(10000);
        }

    // The children have ended; deliver their last output and their completion now, since the
    // event loop may not run again.
    for (const auto& shell : shells)
        if (shell)
            QCoreApplication::sendPostedEvents(shell, QEvent::MetaCall);
}
