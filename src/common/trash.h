// The desktop's Trash, laid out as the freedesktop.org Trash: a Trash folder holds files/ (what
// was deleted, each under a name of its own) and info/ (for each, NAME.trashinfo: where it came
// from and when it went), so that any file manager lists the Trash and puts a file back.
// Plain C++ on byte paths; never throws but std::bad_alloc; any thread.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace quorvane {

// Where the home Trash lies: the home folder and $XDG_DATA_HOME, as the process has them (main
// reads them and hands them in). An empty or relative data_home means home/.local/share; an
// empty or relative home means no home.
struct TTrashEnvironment {
  std::string home;
  std::string data_home;
};

// data_home/Trash when data_home is absolute, else home/.local/share/Trash; empty when home is
// not absolute either: there is no home Trash then.
std::string HomeTrashFolder(const TTrashEnvironment& environment);

// path with every byte percent-encoded as %XX (upper-case hex) but '/' and the unreserved
// characters of URI syntax (letters, digits and - _ . ! ~ * ' ( )): a record's Path= value,
// which a reader decodes back to the very bytes of the name.
std::string EncodeTrashPath(std::string_view path);

// The record of a file that came from path (absolute for the home Trash, relative to the top
// folder for a file system's own Trash) and went at deleted:
// "[Trash Info]\nPath=<EncodeTrashPath(path)>\nDeletionDate=<local time YYYY-MM-DDThh:mm:ss>\n".
std::string TrashInfoRecord(std::string_view path, std::time_t deleted);

// The Trash of user uid on the file system whose top folder is topdir: topdir/.Trash/uid when
// topdir/.Trash is a folder (not a symbolic link) with the sticky bit, else topdir/.Trash-uid.
// A Trash folder is made (0700) when missing; one that is there must be a folder (not a link)
// owned by uid. Its files/ and info/ are made (0700) when missing. Empty when no Trash can be
// used; reason then says why.
std::string FileSystemTrashFolder(const std::string& topdir, uid_t uid, std::string& reason);

// What MoveToTrash came to.
struct TTrashOutcome {
  bool moved = false;
  std::string trashed;  // moved: where the file is now, files/NAME of its Trash
  std::string reason;   // not moved: why it stayed, in a few words ("no space left on the device")
};

// Moves the file at path (a symbolic link as the link, dangling or not; never a folder) into
// the Trash of its file system: the home Trash when the file lies on the home Trash's file
// system (the Trash made with its missing parents, 0700, when it is not there yet), else
// FileSystemTrashFolder of the file system's top folder. A file only ever moves by a rename
// within its file system; it is never copied and never goes anywhere else (not the current
// folder either).
// First the record is claimed under a name free in info/ (opened with O_EXCL: NAME, then
// "NAME (2)"... as NumberedPath numbers, cut so that NAME.trashinfo fits the file system's
// name length), written whole, flushed to the disk and its size checked; only then is the file
// renamed to files/ under the same name, never over an entry that is there. A record that
// cannot be written whole is removed and the file stays; a rename that fails takes the record
// away again.
TTrashOutcome MoveToTrash(const std::string& path, const TTrashEnvironment& environment);

}  // namespace quorvane
