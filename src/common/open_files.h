// The process's limit on open files. Every transfer in flight holds descriptors (its socket and
// the resolver's pair), so the usual soft limit of 1,024 runs out long before a large batch does.
#pragma once

#include <cstdint>

namespace quorvane {

// Raises the soft limit on open files to the hard limit (at most kHighestOpenFiles, so that a
// child process that closes every descriptor it inherits does not walk a million of them) and
// returns the soft limit in force afterwards. Call once at start, before any thread. Never throws.
std::uint64_t RaiseOpenFileLimit();

inline constexpr std::uint64_t kHighestOpenFiles = 65536;

// The soft limit on open files now in force (the largest value for none). Never throws.
std::uint64_t OpenFileLimit();

}  // namespace quorvane
