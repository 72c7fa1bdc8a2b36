#include "model/shown_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vorlex {
namespace {

constexpr bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Bytes that may begin something shown as "?": control bytes and the lead
// bytes of the hidden code points (C2 for C1 controls, D8 for U+061C, E2 for
// the marks and embeddings of U+200E-U+2069).
constexpr bool MayHide(unsigned char byte) {
  return IsControlByte(byte) || byte == 0xC2 || byte == 0xD8 || byte == 0xE2;
}

constexpr std::array<bool, 256> kMayHide = [] {
  std::array<bool, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = MayHide(static_cast<unsigned char>(byte));
  return table;
}();

// Whether the eight bytes of `word` are all printable ASCII (0x20-0x7E),
// none of which begins anything hidden: no byte has its high bit set, none
// is below 0x20, none is 0x7F.
constexpr bool PrintableAscii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word;
  const std::uint64_t del = word ^ (0x7F * kOnes);
  const std::uint64_t is_del = (del - kOnes) & ~del;
  return ((word | below_space | is_del) & kHigh) == 0;
}

// The length of the longest beginning of `text` that holds nothing hidden:
// eight bytes at a time while they are printable ASCII, as most names are.
std::size_t PlainRun(std::string_view text) {
  const char* bytes = text.data();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (!PrintableAscii(word)) break;
  }
  while (i < text.size() && !kMayHide[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

// The length of the hidden sequence at the start of `text`, or 0.
std::size_t HiddenLength(std::string_view text) {
  const auto at = [&text](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char lead = at(0);
  if (IsControlByte(lead)) return 1;
  if (lead == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return 2;  // U+0080-U+009F
  if (lead == 0xD8 && at(1) == 0x9C) return 2;                    // U+061C
  if (lead == 0xE2 && at(1) == 0x80) {
    const unsigned char last = at(2);
    if (last == 0x8E || last == 0x8F) return 3;                  // U+200E, U+200F
    if (last >= 0xAA && last <= 0xAE) return 3;                  // U+202A-U+202E
  }
  if (lead == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;  // U+2066-U+2069
  return 0;
}

}  // namespace

void AppendShown(std::string& out, std::string_view text) {
  // Most names hold nothing to hide: copy runs up to the next byte that may
  // begin something hidden.
  while (!text.empty()) {
    const std::size_t plain = PlainRun(text);
    out.append(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) return;
    const std::size_t hidden = HiddenLength(text);
    if (hidden > 0) {
      out.push_back('?');
      text.remove_prefix(hidden);
    } else {
      out.push_back(text.front());
      text.remove_prefix(1);
    }
  }
}

}  // namespace vorlex
