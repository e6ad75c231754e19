// Writing a file so that readers see either the old file or the whole new one: the bytes go to a
// temporary file beside the target, which is then renamed over it.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

// A file could not be created, written or put in place. what() names the path and the reason.
class EFileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes size bytes at data to path in one piece and puts the file in place atomically.
// A file that exists at path is replaced on success and left untouched on failure; no temporary
// file is left behind either way. A target whose owner lacks write permission is refused, as a
// plain overwrite would be.
// A file that is replaced keeps its permissions. With durable set, the data reach the disk
// before the rename, so not even a power cut leaves a half-written file.
// Throws EFileWriteError naming path and the system's reason.
// Thread-safe.
void WriteFileAtomically(const std::string& path, const char* data, size_t size,
                         bool durable = false);

}  // namespace quorvane
