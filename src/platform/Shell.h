#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Runs one child process and reports its output and its end as events on the main thread.
//
// - The program is started directly, with no shell in between: every argument reaches the child
//   unchanged as one argument. Its standard output and standard error are gathered together.
//   It runs in a process group of its own, with the signals at their defaults but for SIGHUP,
//   which it ignores, as under `nohup`.
// - Its standard input is a pipe that holds NoAnswer from the start and later gets nothing
//   but StopKey. The child is asked to stop with that key, ffmpeg's own: unlike a signal, a key
//   asked twice is no harm, and it adds nothing to the signals ffmpeg counts (at a second
//   signal it gives up the end of its file). Should the program end without stopping the child
//   (SIGKILL, a crash), a guard that watches over the child asks it in the same way, and kills
//   it after StopGraceMs. A child for which no guard can be made is not started: it ends as a
//   program that cannot start.
// - Event_DataAvailable comes whenever output that has not been read is available; ReadAll
//   answers everything gathered since the last read.
// - Event_Completed comes exactly once for every run that was started, after every output event
//   of the run, also when the program could not be started at all (the reason is then put into
//   the output first, so it arrives like any other output).
// - Both events are delivered from the event loop, never from inside Execute.
// - A runner owned by a std::shared_ptr keeps itself alive from Execute until its completion
//   event has been delivered, even when every other holder has let go; it lets go of itself
//   after the completion handler has returned.
class Shell : public QObject, public std::enable_shared_from_this<Shell> {
    Q_OBJECT
public:
    Shell();
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // 1 = asynchronous: Execute returns at once and the run is reported through the events.
    // It is the only mode there is; Execute refuses any other value.
    int Mode = 1;

    // Starts the program (a path, or a name searched in PATH) with the arguments and returns at
    // once. A runner runs once: a second call throws RuntimeException, as does a Mode other
    // than 1.
    void Execute(const QString& program, const QStringList& arguments);
    // Everything gathered since the last read; what it answers is not answered again.
    QByteArray ReadAll();
    // True from Execute until the child has ended (or failed to start).
    bool IsRunning() const;
    // True once the child has ended by itself with exit status 0. False while it runs, when it
    // could not be started, when it ended with another status, and when a signal ended it.
    bool Succeeded() const { return succeeded_; }

    // What the child finds first on its standard input: an empty line. Before ffmpeg writes over
    // a file that is in its way it asks there ("Overwrite? [y/N]") and reads up to a newline, so
    // it is answered no at once and ends, rather than waiting for an answer that never comes.
    // To ffmpeg at work it is a key that does nothing.
    static constexpr char NoAnswer[] = "\n";
    // What asks ffmpeg to stop: it finishes the packet it is on and writes the end of its file.
    static constexpr char StopKey[] = "q";
    // How long a child asked to stop is given before it is killed.
    static constexpr int StopGraceMs = 5000;

    // The program has begun to end (Quit, its window closed, a signal): every run whose
    // completion has not been delivered yet ends with the program, however its child ends.
    static void ProgramEnding();
    // True once the program began to end before this run's completion was delivered.
    bool EndsWithTheProgram() const { return endsWithTheProgram_; }

    // Ends every running child, for the application's way out: the program is taken as ending
    // (ProgramEnding), each child is asked to stop (StopKey), waited for up to graceMs
    // milliseconds in all, and the ones still running after that are killed. The children are
    // reaped and their runners' output and completion events are delivered before StopAll
    // returns, so call it while the objects those handlers use still exist.
    static void StopAll(int graceMs);

protected:
    virtual void Event_DataAvailable() {}
    virtual void Event_Completed() {}

private:
    void OnReadyRead();
    void OnFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void OnStartFailed(QString reason);
    // Writes StopKey to the child's standard input.
    void RequestStop();
    void CloseStopPipe();
    void DeliverData();
    void DeliverCompletion();
    bool HasUnreadOutput() const;

    QProcess* process_ = nullptr;
    QString program_;
    QByteArray pending_; // output of our own (the reason a start failed), read before the child's
    bool dataQueued_ = false;
    bool endQueued_ = false;
    bool completed_ = false;
    bool endsWithTheProgram_ = false;
    bool succeeded_ = false;
    // The pipe that is the child's standard input: the program holds both ends.
    int stopRead_ = -1;
    int stopWrite_ = -1;
    std::shared_ptr<Shell> self_; // held from Execute until the completion has been delivered
};
