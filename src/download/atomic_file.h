// Writing a file so that readers see either the old file or the whole new one: the bytes go to a
// temporary file beside the target, which is then renamed over it.
#pragma once

#include <string>

namespace quorvane {

// Writes size bytes at data to path in one piece and puts the file in place atomically.
// A file that exists at path is replaced on success and left untouched on failure; no temporary
// file is left behind either way. A target whose owner lacks write permission is refused, as a
// plain overwrite would be.
// Throws DownloadFileError (download_to_file.h) naming path and the system's reason.
// Thread-safe.
void WriteFileAtomically(const std::string& path, const char* data, size_t size);

}  // namespace quorvane
