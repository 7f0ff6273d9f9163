#include "platform/Shell.h"

#include "platform/ChildSignals.h"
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
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// The start of the reason given when no guard can be made for a child.
const QString WatchFailed = QStringLiteral("cannot watch over it: ");

// What a new child is handed for the time between fork and exec, all of it made by the program
// before the fork: in the child only async-signal-safe calls may be made.
struct ChildSetUp {
    pid_t program;
    int programFd;      // a pidfd of the program
    int stopRead;       // becomes the child's standard input
    int stopWrite;      // where the guard asks the child to stop
    sigset_t mask;      // the program's own signal mask
    QByteArray noGuard; // what the child says when no guard can be made for it
};

// The child starts with the signals as a new program has them: every signal the program
// catches goes back to its default action, before anything can deliver one, so that a signal
// meant for the child never runs the program's handler in it. The program blocks every signal
// around the fork; the child takes back the program's mask only after that.
//
// SIGHUP is ignored, as `nohup` starts a program, and stays so across exec. In a group of its
// own the child never gets a terminal's hangup; a hangup that reaches it comes at the end of
// the login session, after the SIGTERM on which ffmpeg finishes its file, and the program stops
// it then anyway. ffmpeg has no handler of its own for SIGHUP and would die of it at once,
// leaving its file without an index.
void TakeChildSignals(const sigset_t& mask) {
    ChildSignals::DropHandlers();
    ChildSignals::Set(SIGHUP, SIG_IGN);
    ChildSignals::SetMask(mask);
}

// Sleeps for the whole time, whatever interrupts it.
void SleepFor(int milliseconds) {
    timespec left{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Should the program end without stopping its child (SIGKILL, a crash), the child must not run
// on unseen: it is asked to stop as StopAll asks it, given the same grace, and killed after
// that. A parent-death signal set in the child would not do: the kernel sends it again each
// time the child passes from a dying thread of the program to the next one, and at a second
// signal ffmpeg gives up the end of its file.
//
// So a guard is forked off the child before it execs: a bare copy that holds nothing open but
// the program's pidfd and the write end of the child's standard input. It waits for the program
// to end, asks the child to stop and, should the child still run after the grace, kills it.
// The guard is the child's own: it is killed when the child ends first. Answers false, with
// errno set, when no guard can be made.
bool StartGuard(const ChildSetUp& setUp) {
    const pid_t child = ::getpid();
    const pid_t guard = ::_Fork();
    if (guard != 0)
        return guard > 0; // the child goes on to exec
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != child)
        ExitForked(0);
    // No pipe of the program's may stay open because of the guard.
    const int low = std::min(setUp.programFd, setUp.stopWrite);
    const int high = std::max(setUp.programFd, setUp.stopWrite);
    if (low > 0)
        ::close_range(0, unsigned(low - 1), 0);
    if (high > low + 1)
        ::close_range(unsigned(low + 1), unsigned(high - 1), 0);
    ::close_range(unsigned(high + 1), ~0U, 0);
    // A child that has closed its standard input is still killed after the grace.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    struct pollfd ended = {setUp.programFd, POLLIN, 0};
    while (::syscall(SYS_poll, &ended, 1, -1) < 0 && errno == EINTR) {
    }
    if (::getppid() == child) {
        [[maybe_unused]] const ssize_t asked = ::write(setUp.stopWrite, Shell::StopKey, 1);
        SleepFor(Shell::StopGraceMs);
        if (::getppid() == child)
            ::kill(child, SIGKILL);
    }
    ExitForked(0);
}

// Runs in the new child, between fork and exec.
void SetUpChild(const ChildSetUp& setUp) {
    // A group of its own: a signal meant for the program's job (Ctrl+C, a closing terminal)
    // reaches only the program, which then stops the child as on quitting.
    ::setpgid(0, 0);
    ::dup2(setUp.stopRead, STDIN_FILENO);
    TakeChildSignals(setUp.mask);
    if (::getppid() != setUp.program)
        ExitForked(127); // the program is gone already
    if (!StartGuard(setUp)) {
        // The child is not started without a guard; it ends as a program that cannot start.
        const char* reason = ::strerrordesc_np(errno);
        if (!reason)
            reason = "cannot fork";
        [[maybe_unused]] ssize_t said =
            ::write(STDERR_FILENO, setUp.noGuard.constData(), size_t(setUp.noGuard.size()));
        said = ::write(STDERR_FILENO, reason, ::strlen(reason));
        said = ::write(STDERR_FILENO, "\n", 1);
        ExitForked(127);
    }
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
    CloseStopPipe();
}

void Shell::Execute(const QString& program, const QStringList& arguments) {
    if (Mode != 1)
        throw RuntimeException(QStringLiteral("Shell mode %1 is not supported").arg(Mode));
    if (process_)
        throw RuntimeException(QStringLiteral("This shell has already run a program"));

    program_ = program;
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Replaced in the child by the pipe of the stop requests.
    process_->setStandardInputFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyRead, this, &Shell::OnReadyRead);
    connect(process_, &QProcess::finished, this, &Shell::OnFinished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            OnStartFailed(process_->errorString());
    });
    self_ = weak_from_this().lock();
    Unfinished().push_back(this);

    // The guard's handle on the program is taken before the fork, so that a program that dies
    // right after it is still seen to die.
    ChildSetUp setUp{};
    setUp.program = ::getpid();
    setUp.programFd = static_cast<int>(::syscall(SYS_pidfd_open, setUp.program, 0));
    int stop[2] = {-1, -1};
    if (setUp.programFd < 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        OnStartFailed(WatchFailed + QString::fromLocal8Bit(::strerror(errno)));
        if (setUp.programFd >= 0)
            ::close(setUp.programFd);
        return;
    }
    // The program keeps the read end as well: asking to stop never meets a closed pipe.
    stopRead_ = setUp.stopRead = stop[0];
    stopWrite_ = setUp.stopWrite = stop[1];
    ::fcntl(stopWrite_, F_SETFL, O_NONBLOCK);
    [[maybe_unused]] const ssize_t answered = ::write(stopWrite_, NoAnswer, 1);
    setUp.noGuard = QStringLiteral("Cannot start %1: %2").arg(program, WatchFailed).toUtf8();

    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &setUp.mask);
    process_->setChildProcessModifier([setUp] { SetUpChild(setUp); });
    process_->start(program, arguments, QIODevice::ReadOnly);
    ::pthread_sigmask(SIG_SETMASK, &setUp.mask, nullptr);
    ::close(setUp.programFd);
}

void Shell::RequestStop() {
    if (stopWrite_ < 0)
        return;
    [[maybe_unused]] const ssize_t asked = ::write(stopWrite_, StopKey, 1);
}

void Shell::CloseStopPipe() {
    for (int* fd : {&stopRead_, &stopWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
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
    CloseStopPipe();
    // QProcess has read the rest of the child's output before it reports the end; that output
    // is announced before the completion.
    if (HasUnreadOutput())
        OnReadyRead();
    QMetaObject::invokeMethod(this, &Shell::DeliverCompletion, Qt::QueuedConnection);
}

void Shell::OnStartFailed(QString reason) {
    if (endQueued_)
        return;
    // Qt names the failed call ("execvp: No such file or directory"); the reason alone is kept.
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

void Shell::ProgramEnding() {
    for (Shell* shell : Unfinished())
        shell->endsWithTheProgram_ = true;
}

void Shell::StopAll(int graceMs) {
    ProgramEnding();
    std::vector<QPointer<Shell>> shells(Unfinished().begin(), Unfinished().end());
    const auto running = [](const QPointer<Shell>& shell) { return shell && shell->IsRunning(); };

    for (const auto& shell : shells)
        if (running(shell))
            shell->RequestStop();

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
