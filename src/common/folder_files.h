// The download folder on disk: naming an entry of it, creating it, checking that it takes files,
// choosing the files that "Delete files" takes away.
// Plain C++ on byte paths; any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// folder, then "/" unless folder is empty or already ends in "/", then name. The folder text is
// the user's and may lack the separator; joining with it keeps every entry inside that folder.
// Never throws.
std::string FolderEntryPath(std::string_view folder, std::string_view name);

// Creates folder with every missing parent, each made with mode (less the umask); a folder that
// is there is left as it is. Returns 0 when folder is a folder afterwards, else the system's
// error (ENOTDIR when a file is in the way; ENOENT for an empty name). Never throws but
// std::bad_alloc.
int MakeFolders(const std::string& folder, mode_t mode);

// Creates folder with every missing parent (MakeFolders, mode 0777). Returns true when folder
// exists as a folder afterwards, false when it cannot be created (no permission, a file in the
// way...). Throws std::runtime_error "Unable to create directory" when folder is empty.
bool ForceDirectories(std::string_view folder);

// The files "Delete files" takes away: every file directly in folder, hidden ones included, as
// paths FolderEntryPath(folder, name), in the order the folder lists them. Left out: subfolders
// and their contents, links to folders, files whose owner has no write permission (the
// program's "read-only") and the program's own temporary files (".quorvane-<pid>-<n>.tmp"),
// which a download or a settings write is about to put in place. A symbolic link to a file is
// listed as the link itself; its target is never touched. An empty folder text lists nothing
// (not even the current folder); a folder that does not exist lists nothing. Never throws but
// std::bad_alloc.
std::vector<std::string> FilesToDelete(std::string_view folder);

// Why downloads cannot be written into folder (missing, not a folder, not writable), or the
// empty text. Writes nothing. Never throws but std::bad_alloc.
std::string FolderWriteError(std::string_view folder);

}  // namespace quorvane
