#pragma once

#include <QByteArray>
#include <QList>
#include <sys/types.h>

// What /proc tells about the processes of the machine.
namespace Processes {
// The processes whose /proc/<pid>/<list> (a list of NUL-separated items: "cmdline", "environ")
// holds this item. Zombies have neither.
QList<pid_t> With(const char* list, const QByteArray& item);
// The processes whose parent is this one, zombies included.
QList<pid_t> ChildrenOf(pid_t parent);
// True while the process exists and has not ended (a zombie has ended).
bool Running(pid_t pid);
} // namespace Processes
