// The values of a scan's selection options as a person writes them: the
// least file size ("1500", "500K", "2G") and the depth, with their limits.
// The command line (--min-size, --depth) and the window's options dialog
// both read them here, so the two take and refuse the same texts; each
// says in its own words what was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlex {

// The depths a scan takes: 0 records the root's own files only. A path of
// more names than kDeepestDepth is longer than any path the kernel takes.
inline constexpr int kShallowestDepth = 0;
inline constexpr int kDeepestDepth = 4096;

inline constexpr bool IsDepth(std::int64_t depth) {
  return depth >= kShallowestDepth && depth <= kDeepestDepth;
}

// A depth written in decimal digits alone, within the limits above;
// nullopt for anything else ("", "-1", "+2", " 3", "4097").
std::optional<int> ParseDepth(std::string_view text);

// What is wrong with a size's text.
enum class SizeFault {
  kNone,
  kEmpty,
  // Not decimal digits with at most one unit letter after them: a sign, a
  // space, a fraction, another unit ("1.5M", "-1", " 1", "3T", "K").
  kNotASize,
  // A size in the grammar, but more bytes than a file size holds (2^63 - 1).
  kTooLarge,
};

struct ParsedSize {
  std::int64_t bytes = 0;
  SizeFault fault = SizeFault::kNone;

  bool ok() const { return fault == SizeFault::kNone; }
};

// A size: decimal digits (leading zeros allowed), then at most one unit,
// K, M or G in either case for 1024, 1024^2 or 1024^3 bytes. Nothing else
// is taken, not even a space around it.
ParsedSize ParseSize(std::string_view text);

// The shortest text of `bytes` that ParseSize reads back: whole G, M or K
// where it is one ("500K", "1M"), else the bytes ("0", "1500").
std::string SizeText(std::int64_t bytes);

}  // namespace vorlex
