#pragma once

class FolderItem;

// Small services of the main window around a download.
namespace UtilModule {
// Moves the file or folder to the user's Trash before returning. Whether it could be moved is
// neither detected nor reported: an item that cannot be moved stays where it is.
void MoveFileToTrash(const FolderItem& f);
} // namespace UtilModule
