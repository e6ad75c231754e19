// The download folder on disk: naming an entry of it, creating it, emptying it of its files.
// Plain C++ on byte paths; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// folder, then "/" unless folder is empty or already ends in "/", then name. The folder text is
// the user's and may lack the separator; joining with it keeps every entry inside that folder.
// Never throws.
std::string FolderEntryPath(std::string_view folder, std::string_view name);

// Creates folder with every missing parent. Returns true when folder exists as a folder
// afterwards, false when it cannot be created (no permission, a file in the way...).
// Throws std::runtime_error "Unable to create directory" when folder is empty.
bool ForceDirectories(std::string_view folder);

// Deletes every file directly in folder, hidden ones included, and returns how many went.
// Stays: subfolders and their contents, links to folders, files whose owner has no write
// permission (the program's "read-only") and the program's own temporary files
// (".quorvane-<pid>-<n>.tmp"), which a download or a settings write is about to put in place. A
// symbolic link to a file is removed as a link; its target is never touched. An empty folder text
// deletes nothing (not even in the current folder); a folder that does not exist, or a file that
// cannot be deleted, is passed over silently. Never throws.
int DeleteFolderFiles(std::string_view folder);

}  // namespace quorvane
