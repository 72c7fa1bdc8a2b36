/*
 * Both parsers require digits alone before calling std::from_chars, so a sign is refused, and
 * SizeText writes sizes only in forms that ParseSize reads back.
 */
#include "model/option_values.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace vorlex {
namespace {

// The power of 1024 a unit letter stands for, as a shift; 0 for none.
int UnitShift(char letter) {
  switch (letter) {
    case 'K': case 'k': return 10;
    case 'M': case 'm': return 20;
    case 'G': case 'g': return 30;
    default: return 0;
  }
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<int> ParseDepth(std::string_view text) {
  if (!AllDigits(text)) return std::nullopt;
  int depth = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), depth);
  // A value too large for int ("99999999999") fails from_chars, and one past 4096 fails IsDepth;
  // both give nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || !IsDepth(depth)) return std::nullopt;
  return depth;
}

ParsedSize ParseSize(std::string_view text) {
  if (text.empty()) return {0, SizeFault::kEmpty};
  const int shift = UnitShift(text.back());
  // The unit letter is cut first, so "K" alone leaves "" and is kNotASize.
  if (shift != 0) text.remove_suffix(1);
  if (!AllDigits(text)) return {0, SizeFault::kNotASize};
  std::int64_t count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // This is checked before shifting: with G the count may be at most INT64_MAX >> 30, so
  // 8589934592G is kTooLarge.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && count > (INT64_MAX >> shift))) {
    return {0, SizeFault::kTooLarge};
  }
  if (ec != std::errc() || end != text.data() + text.size()) return {0, SizeFault::kNotASize};
  return {count << shift, SizeFault::kNone};
}

std::string SizeText(std::int64_t bytes) {
  constexpr std::pair<int, char> kUnits[] = {{30, 'G'}, {20, 'M'}, {10, 'K'}};
  for (const auto& [shift, unit] : kUnits) {
    const std::int64_t size = std::int64_t{1} << shift;
    // The largest whole unit wins: 1536K stays K because 1572864 bytes is not a whole M. Zero and
    // negative values fall through to bytes.
    if (bytes > 0 && bytes % size == 0) return std::to_string(bytes / size) + unit;
  }
  return std::to_string(bytes);
}

}  // namespace vorlex
