#pragma once

#include <QObject>
#include <csignal>
#include <utility>
#include <vector>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM from `kill` or a task manager, SIGINT
// from Ctrl+C, SIGHUP from a closing terminal) into an event on the main thread. The handler
// only writes the signal's number into a pipe; Received comes from the event loop, once for
// each signal, and may do anything. A signal that is ignored when the object is made (the
// program was started under `nohup`, or in the background by a script) is left ignored.
//
// One object at a time; the handlers that were there before come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signals that are caught, unless ignored from the start.
    static const std::vector<int>& Caught();

Q_SIGNALS:
    void Received(int signal);

private:
    void ReadPipe();

    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_; // the actions replaced
};
