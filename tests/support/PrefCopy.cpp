/*
 * Runs the pref_copy tool as a child process and gathers each complete line it prints into said_,
 * which WaitFor and Finish fill through Read. Stop and Continue freeze and resume it by signal,
 * and the destructor kills whatever is still running.
 */
#include "PrefCopy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <csignal>
#include <thread>

PrefCopy::PrefCopy(const QStringList& arguments, const QString& config) {
    if (!config.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_CONFIG_HOME changes only in the child's copy of the environment.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        process_.setProcessEnvironment(environment);
    }
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TRELVIX_TEST_TOOLS_DIR "/pref_copy"), arguments);
}

PrefCopy::~PrefCopy() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill(); // SIGKILL ends a frozen program too
        process_.waitForFinished(Generous);
    }
}

bool PrefCopy::WaitFor(const QString& line) {
    QDeadlineTimer deadline(Generous);
    // Lines read earlier count too, so waiting for a line already said returns at once; a line
    // split across reads is added only once its newline arrives.
    while (!said_.contains(line)) {
        // Each wait gets only what is left of the one limit, so many small outputs cannot stretch
        // it; false once the program ends or the limit runs out.
        if (!process_.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        Read();
    }
    return true;
}

QStringList PrefCopy::Finish() {
    process_.waitForFinished(Generous);
    // Picks up lines still buffered when the process ended.
    Read();
    return said_;
}

bool PrefCopy::Stop() {
    const qint64 pid = process_.processId();
    // No pid means it never started or has already ended.
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    // The signal is only on its way when kill returns; the third field of the process's stat
    // line is its state, T once it has stopped.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    QDeadlineTimer deadline(Generous);
    while (!deadline.hasExpired()) {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = file.readAll();
        // The command name in parentheses may hold spaces or brackets, so the state is taken after
        // the last ')': in "1234 (pref_copy) T 1" that ')' is at 15 and the state at 17.
        const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
        if (state == "T")
            return true;
        if (state == "Z" || state == "X") // it ended first
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void PrefCopy::Continue() {
    ::kill(pid_t(process_.processId()), SIGCONT);
}

void PrefCopy::Read() {
    while (process_.canReadLine())
        said_ << QString::fromUtf8(process_.readLine()).trimmed();
}
