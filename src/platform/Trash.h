#pragma once

#include <QString>

// The user's Trash as the freedesktop.org desktops keep it (Trash specification 1.0).
namespace Trash {
// Moves a file or folder (a symbolic link itself, not what it points to) into the Trash:
// the home Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) for an item on the same
// file system, else the trash at the top of the item's own mount ($topdir/.Trash-$uid), also
// for an item on the home file system reached through another mount of it. Missing Trash
// folders are made. The item is only ever renamed, never copied. True when it has been
// moved; false when it is still where it was.
bool MoveToTrash(const QString& absolutePath);
} // namespace Trash
