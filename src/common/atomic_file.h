// Writing a file so that readers see either the old file or the whole new one, and writing a new
// file that never takes the place of another one. The bytes go to an unnamed file in the target's
// folder (or, where the file system has none, a hidden temporary file beside the target), which
// is put in place only when it is complete.
#pragma once

#include <cstdint>
#include <memory>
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
// plain overwrite would be. When path is a symbolic link, the file it leads to is written (in
// its own folder) and the link stays.
// A file that is replaced keeps its permissions. With durable set, the data reach the disk
// before the rename, so not even a power cut leaves a half-written file.
// Throws EFileWriteError naming path and the system's reason.
// Thread-safe.
void WriteFileAtomically(const std::string& path, const char* data, size_t size,
                         bool durable = false);

// path with " (n)" put before the extension of its file name: "a/0_x.jpg", 2 -> "a/0_x (2).jpg".
// A name without an extension (or whose only dot starts it) gets " (n)" at its end.
std::string NumberedPath(const std::string& path, int n);

// What WriteNewFile came to.
struct TNewFile {
  std::string path;      // the file that now holds the bytes
  bool existed = false;  // it held exactly these bytes already: nothing was written
};

// Puts size bytes at data into a file that did not exist before, and never replaces one: the
// first of path, NumberedPath(path, 2), NumberedPath(path, 3)... that is free is taken, each
// claimed without a window for a race (a hard link or a rename that refuses to replace). A
// candidate that already holds exactly these bytes is taken as it is and nothing is written.
// The bytes are written to an unnamed file in the folder (O_TMPFILE) that gets its name only
// when complete, so an interrupted write (a signal, a crash) leaves no file behind; where the
// file system has no unnamed files, a hidden ".quorvane-<pid>-<n>.tmp" stands in and is removed
// on every path out of this call. unnamed = false takes that second way at once.
// Throws EFileWriteError naming path and the system's reason. Thread-safe.
TNewFile WriteNewFile(const std::string& path, const char* data, size_t size, bool unnamed = true);

// WriteNewFile for bytes that arrive piece by piece (a download's body): each piece goes to the
// temporary file at once, so memory never holds more than a piece. Finish() puts the file in
// place as WriteNewFile does; a writer destroyed before that leaves nothing behind.
// One thread at a time; many writers at once.
class TNewFileWriter {
 public:
  // Makes the temporary file in path's folder. Throws EFileWriteError.
  explicit TNewFileWriter(std::string path, bool unnamed = true);
  ~TNewFileWriter();
  TNewFileWriter(const TNewFileWriter&) = delete;
  TNewFileWriter& operator=(const TNewFileWriter&) = delete;

  // Throws EFileWriteError.
  void Write(const char* data, size_t size);
  std::uint64_t Size() const { return size_; }
  // The first free name of path, NumberedPath(path, 2)..., or the first that already holds
  // exactly the bytes written (nothing new is then kept). Call once. Throws EFileWriteError.
  TNewFile Finish();
  // Finish() under another name in the same folder as the path given at construction (a name
  // chosen once the bytes are known). Throws EFileWriteError, also when path lies elsewhere.
  TNewFile Finish(const std::string& path);

 private:
  class TImpl;
  std::string path_;
  std::unique_ptr<TImpl> impl_;
  std::uint64_t size_ = 0;
};

// True when a and b are regular files (not followed through a last symbolic link) holding the
// same bytes. Never throws but std::bad_alloc; any thread.
bool FilesHoldTheSameBytes(const std::string& a, const std::string& b);

}  // namespace quorvane
