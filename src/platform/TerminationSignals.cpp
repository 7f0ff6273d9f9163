#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The pipe's ends; -1 while no object is installed. The handler touches only the write end.
int readEnd = -1;
volatile sig_atomic_t writeEnd = -1;

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe drops the byte; enough of them are waiting to be read already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}
} // namespace

const std::vector<int>& TerminationSignals::Caught() {
    static const std::vector<int> caught = {SIGTERM, SIGINT, SIGHUP};
    return caught;
}

TerminationSignals::TerminationSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::ReadPipe);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Caught()) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        // A signal that was ignored when the program started stays ignored: `nohup` starts a
        // program so that it outlives its terminal, a script's `&` so that Ctrl+C leaves it be.
        if (before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
        previous_.emplace_back(signal, before);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (const auto& [signal, before] : previous_)
        ::sigaction(signal, &before, nullptr);
    delete notifier_;
    const int fd = writeEnd;
    writeEnd = -1;
    ::close(fd);
    ::close(readEnd);
    readEnd = -1;
}

void TerminationSignals::ReadPipe() {
    unsigned char numbers[64];
    ssize_t n;
    while ((n = ::read(readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT Received(numbers[i]);
    }
}
