// The parts of a web address that the search rules look at: host, path, query parameters.
// Plain text work on the address as written (nothing is decoded); any thread, never throws but
// std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The host of an address ("consent.example.com" of "https://u@consent.example.com:8/x?y"):
// after "://" and any "user@", up to the port, path, query or fragment. Empty without "://".
std::string_view HostOf(std::string_view address);

// The path and query of an address, from the first "/" after the host; empty when none.
std::string_view PathOf(std::string_view address);

// The path alone: PathOf without its query and fragment.
std::string_view PathOnly(std::string_view address);

// "scheme://host[:port]" of an address: everything before its path, query or fragment.
std::string_view OriginOf(std::string_view address);

// The value of the first query parameter named exactly name ("q" of "...?q=cat&x=1"), as
// written; nullopt when there is none. A parameter without "=" has the empty value.
std::optional<std::string_view> QueryValue(std::string_view address, std::string_view name);

// The address with the first query parameter named name set to value, or "name=value" added at
// the end of the query (before any fragment) when there is none.
std::string WithQueryValue(std::string_view address, std::string_view name, std::string_view value);

// True for an address that starts with "http://" or "https://" (any case) and names a host.
bool IsHttpAddress(std::string_view address);

// The last segment of the address's path, its query and fragment left out ("cat.jpg" of
// "https://a.example/p/cat.jpg?w=800"); empty when the path ends in "/" or there is none.
std::string_view PathName(std::string_view address);

}  // namespace quorvane
