// Where a download batch saves each link: the file name cut from the link, the numbered path in
// the download folder. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The part of link after its last "/", "\" or ":" (the whole link when it holds none; empty when
// it ends with one). A name longer than 32 bytes keeps its last 33 bytes: 33, not 32, is the cut
// the program has always made, so names stay as users know them. A cut inside a UTF-8 character
// drops that character's remaining bytes, so the name is the longest tail of whole characters
// within the 33 bytes. A byte that is no part of a well-formed UTF-8 character is written
// "%XX" first ("caf%E9.jpg" of "caf\xE9.jpg"): every name is valid UTF-8.
std::string TargetName(std::string_view link);

// The name an engine's image address (a search engine's full-size address, not a "?imgurl="
// result link) is saved under: the last segment of the address's path, its query and fragment
// left out ("cat.jpg" of "https://a.example/p/cat.jpg?w=800"), cut to its last 33 bytes when
// longer than 32 as TargetName cuts; empty when the path ends in "/" or there is none.
std::string PathTargetName(std::string_view address);

// folder, then "/" unless folder is empty or already ends in "/", then number in decimal, "_" and
// TargetName(link), or PathTargetName(link) when by_path. The separator keeps files inside the
// folder the user named.
std::string TargetPath(std::string_view folder, int number, std::string_view link,
                       bool by_path = false);

// The path a file of a picture whose content is of type extension (".jpg", with its dot, as
// SniffContent gives it) is saved under: path itself when its file name's extension already
// names that type (any case; ".jpeg", ".jpe" and ".jfif" name JPEG, ".tiff" TIFF, ".heif"
// and ".heics" HEIF); else a short extension of letters and digits (at most 5) is replaced,
// and any other name gets extension added ("3_photo.png" holding JPEG: "3_photo.jpg";
// "3_photo": "3_photo.jpg"; "3_x.jpg?w=8": "3_x.jpg?w=8.jpg"). Only the name after the last "/"
// changes: the file stays in its folder. Never throws but std::bad_alloc.
std::string ContentNamedPath(std::string_view path, std::string_view extension);

}  // namespace quorvane
