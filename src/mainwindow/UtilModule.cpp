/*
 * Moves a file to the Trash by passing its native path on.
 */
#include "mainwindow/UtilModule.h"

#include "platform/FolderItem.h"
#include "platform/Trash.h"

namespace UtilModule {
void MoveFileToTrash(const FolderItem& f) {
    Trash::MoveToTrash(f.NativePath());
}
} // namespace UtilModule
