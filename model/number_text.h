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

// The same for the 128-bit sums of sizes.
void AppendDecimal(std::string& out, unsigned __int128 value);

template <typename Number>
std::string DecimalText(Number value) {
  std::string out;
  AppendDecimal(out, value);
  return out;
}

}  // namespace vorlex
