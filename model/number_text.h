// Numbers as every text of the program shows them: plain decimal, a minus
// sign when negative, no separators, never the locale's digits.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>

namespace vorlex {

// Appends `value` with at least `digits` digits (leading zeros after the
// sign).
template <std::integral Integer>
void AppendDecimal(std::string& out, Integer value, int digits = 1) {
  char text[24];
  char* end = std::to_chars(text, text + sizeof text, value).ptr;
  const char* first = text;
  if (value < 0) {
    out.push_back('-');
    ++first;
  }
  for (auto n = end - first; n < digits; ++n) out.push_back('0');
  out.append(first, static_cast<std::size_t>(end - first));
}

// An unsigned 128-bit number, for sums that 64 bits cannot hold (GCC and
// Clang have it; __extension__ says so to -Wpedantic).
__extension__ typedef unsigned __int128 UInt128;

// The same for 128-bit sums.
void AppendDecimal(std::string& out, UInt128 value);

template <typename Number>
std::string DecimalText(Number value) {
  std::string out;
  AppendDecimal(out, value);
  return out;
}

}  // namespace vorlex
