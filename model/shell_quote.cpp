#include "model/shell_quote.h"

#include <cstddef>
#include <cstring>

namespace vorlex {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, with its
// code point in `code`; 0 when the first byte begins none (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a code
// point beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Code points that could break a line, drive a terminal or reorder what it
// shows.
bool MustEscape(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x061C ||
         code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// ASCII that means nothing between double quotes nor starting a word.
bool PlainInDoubleQuotes(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr(" %+,-./:@_", c) != nullptr);
}

// One byte inside $'...'.
void AppendEscape(std::string& out, unsigned char byte) {
  out.push_back('\\');
  switch (byte) {
    case '\a': out.push_back('a'); return;
    case '\b': out.push_back('b'); return;
    case '\f': out.push_back('f'); return;
    case '\n': out.push_back('n'); return;
    case '\r': out.push_back('r'); return;
    case '\t': out.push_back('t'); return;
    case '\v': out.push_back('v'); return;
    default:
      out.push_back(static_cast<char>('0' + (byte >> 6)));
      out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (byte & 7)));
  }
}

}  // namespace

std::string ShellQuoted(std::string_view name) {
  // Between double quotes when a single quote is the only trouble.
  bool single_quote = false;
  bool double_quotes_do = true;
  for (std::size_t i = 0; i < name.size() && double_quotes_do;) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(name.substr(i), code);
    if (name[i] == '\'') {
      single_quote = true;
    } else if (length == 0 || MustEscape(code) || (code < 0x80 && !PlainInDoubleQuotes(name[i]))) {
      double_quotes_do = false;
    }
    i += length == 0 ? 1 : length;
  }
  if (single_quote && double_quotes_do) return "\"" + std::string(name) + "\"";

  // Between single quotes; each run of escapes closes them for a $'...' of
  // its own, and the quotes open again after it only if more follows.
  std::string out = "'";
  bool escaping = false;
  for (std::size_t i = 0; i < name.size();) {
    char32_t code = 0;
    std::size_t length = DecodeUtf8(name.substr(i), code);
    const bool escape = length == 0 || MustEscape(code);
    if (length == 0) length = 1;
    if (escape) {
      if (!escaping) out += "'$'";
      escaping = true;
      for (std::size_t k = 0; k < length; ++k) {
        AppendEscape(out, static_cast<unsigned char>(name[i + k]));
      }
    } else if (name[i] == '\'') {
      // Ends either kind of quoting, then opens plain quotes again.
      out += "'\\''";
      escaping = false;
    } else {
      if (escaping) out += "''";
      escaping = false;
      out.append(name.substr(i, length));
    }
    i += length;
  }
  out.push_back('\'');
  return out;
}

}  // namespace vorlex
