/*
 * Each dialog call records its arguments in the public lists and takes the next scripted answer
 * from its own queue; Launch records the path and keeps the activate flag of the latest call only.
 */
#include "RecordingUserInterface.h"

namespace {
// An empty queue yields an empty optional, which the dialogs report as cancel; the swap moves the
// answer out before the front is popped.
std::optional<QString> NextAnswer(std::deque<std::optional<QString>>& answers) {
    std::optional<QString> answer;
    if (!answers.empty()) {
        answer.swap(answers.front());
        answers.pop_front();
    }
    return answer;
}
} // namespace

std::optional<QString> RecordingUserInterface::GetOpenFile(const QString& filter) {
    openFilters.append(filter);
    return NextAnswer(openAnswers);
}

std::optional<QString> RecordingUserInterface::GetSaveFile(const QString& filter,
                                                           const QString& proposedName) {
    saveRequests.push_back({filter, proposedName});
    return NextAnswer(saveAnswers);
}

void RecordingUserInterface::Launch(const QString& nativePath, bool activate) {
    launched.append(nativePath);
    lastLaunchActivated = activate;
}
