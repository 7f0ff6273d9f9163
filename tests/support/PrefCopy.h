#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Another program on a settings file, started as a process of its own (tests/tools/pref_copy;
// its header comment tells what it does and says). A program still running when this goes is
// killed.
class PrefCopy {
public:
    // config, when given, becomes the program's Preferences folder.
    explicit PrefCopy(const QStringList& arguments, const QString& config = QString());
    ~PrefCopy();
    PrefCopy(const PrefCopy&) = delete;
    PrefCopy& operator=(const PrefCopy&) = delete;

    // Waits until the program has said line; false when it ended, or hung, before that.
    bool WaitFor(const QString& line);
    // Everything the program said, once it has ended.
    QStringList Finish();
    // Freezes the program where it is (SIGSTOP); answers once it has stopped, false when it
    // did not.
    bool Stop();
    // Lets a frozen program go on (SIGCONT).
    void Continue();

    static constexpr int Generous = 60000; // milliseconds: catches a hang, nothing more

private:
    void Read();

    QProcess process_;
    QStringList said_;
};
