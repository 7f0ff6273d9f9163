#pragma once

#include <QString>

// Puts this process, while the object lives, into a control group of its own that lets it make
// only `more` further processes or threads, as a machine at its process limit does: a fork
// past that fails with EAGAIN. Needs root and the pids controller; Reason() says why there is
// no limit otherwise.
class ProcessLimit {
public:
    explicit ProcessLimit(int more);
    ~ProcessLimit();
    ProcessLimit(const ProcessLimit&) = delete;
    ProcessLimit& operator=(const ProcessLimit&) = delete;

    // Empty when the limit holds.
    QString Reason() const { return reason_; }

private:
    QString group_;    // the folder of the limited group, empty when none was made
    QString original_; // the folder of the group this process came from
    QString reason_;
};
