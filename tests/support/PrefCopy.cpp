#include "PrefCopy.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

PrefCopy::PrefCopy(const QStringList& arguments, const QString& config) {
    if (!config.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        process_.setProcessEnvironment(environment);
    }
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TRELVIX_TEST_TOOLS_DIR "/pref_copy"), arguments);
}

PrefCopy::~PrefCopy() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(Generous);
    }
}

bool PrefCopy::WaitFor(const QString& line) {
    QDeadlineTimer deadline(Generous);
    while (!said_.contains(line)) {
        if (!process_.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        Read();
    }
    return true;
}

QStringList PrefCopy::Finish() {
    process_.waitForFinished(Generous);
    Read();
    return said_;
}

void PrefCopy::Read() {
    while (process_.canReadLine())
        said_ << QString::fromUtf8(process_.readLine()).trimmed();
}
