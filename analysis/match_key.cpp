#include "analysis/match_key.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vorlex {
namespace {

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Runs an ICU string function `apply(dest, capacity, status)` into `out`,
// which starts with room for `expected` units and grows once when that was
// too little.
template <typename Apply>
bool ApplyInto(std::u16string& out, std::size_t expected, Apply apply) {
  out.resize(std::max(out.capacity(), expected));
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = apply(out.data(), static_cast<std::int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = apply(out.data(), static_cast<std::int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::string_view WithoutExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

MatchKeyMaker::MatchKeyMaker(MatchMode mode) : mode_(mode) {
  if (!mode_.Normalize) return;
  UErrorCode status = U_ZERO_ERROR;
  nfc_ = unorm2_getNFCInstance(&status);
  nfd_ = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

void MatchKeyMaker::Append(std::string_view name, std::string& out) {
  if (name.empty()) return;
  if (mode_.IgnoreExtension) name = WithoutExtension(name);
  if (mode_.IgnoreCase || mode_.Normalize) {
    AppendUnicode(name, out);
  } else {
    out.append(name);
  }
}

void MatchKeyMaker::AppendUnicode(std::string_view text, std::string& out) {
  // ASCII names, by far the most, need no tables: full case folding of an
  // ASCII letter is its lower case, no other ASCII character folds, and
  // ASCII text is already in every normal form.
  if (IsAscii(text)) {
    if (!mode_.IgnoreCase) {
      out.append(text);
      return;
    }
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + ('a' - 'A'));
    }
    return;
  }

  // UTF-16 for ICU; a name that is not valid UTF-8 keeps its bytes, where
  // replacing the bad sequences would make different names equal. A UTF-16
  // text has at most as many units as its UTF-8 has bytes.
  const bool valid =
      ApplyInto(text_, text.size(), [&](UChar* dest, std::int32_t capacity, UErrorCode* status) {
        std::int32_t length = 0;
        u_strFromUTF8(dest, capacity, &length, text.data(), static_cast<std::int32_t>(text.size()),
                      status);
        return length;
      });
  if (!valid) {
    out.append(text);
    return;
  }

  auto normalize = [this](const UNormalizer2* form) {
    const bool done = ApplyInto(
        other_, 2 * text_.size(), [&](UChar* dest, std::int32_t capacity, UErrorCode* status) {
          return unorm2_normalize(form, text_.data(), static_cast<std::int32_t>(text_.size()), dest,
                                  capacity, status);
        });
    if (!done) throw std::runtime_error("match key: normalization failed");
    std::swap(text_, other_);
  };
  auto fold = [this] {
    const bool done = ApplyInto(other_, 2 * text_.size(),
                                [&](UChar* dest, std::int32_t capacity, UErrorCode* status) {
                                  return u_strFoldCase(dest, capacity, text_.data(),
                                                       static_cast<std::int32_t>(text_.size()),
                                                       U_FOLD_CASE_DEFAULT, status);
                                });
    if (!done) throw std::runtime_error("match key: case folding failed");
    std::swap(text_, other_);
  };
  if (mode_.IgnoreCase && mode_.Normalize) {
    // Canonical caseless matching. Decomposing first puts the marks in
    // their canonical order while they are still marks (U+0345 folds to the
    // letter iota, after which no normal form reorders it); decomposing
    // again normalizes what the folding made.
    normalize(nfd_);
    fold();
    normalize(nfd_);
  } else if (mode_.IgnoreCase) {
    fold();
  } else {
    normalize(nfc_);
  }

  // Back to UTF-8, straight into `out`: at most 3 bytes per UTF-16 unit.
  const std::size_t start = out.size();
  out.resize(start + 3 * text_.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(out.data() + start, static_cast<std::int32_t>(out.size() - start), &length,
              text_.data(), static_cast<std::int32_t>(text_.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("match key: UTF-8 conversion failed");
  out.resize(start + static_cast<std::size_t>(length));
}

std::string MatchKey(std::string_view name, MatchMode mode) {
  std::string key;
  MatchKeyMaker(mode).Append(name, key);
  return key;
}

MatchKeyTable::MatchKeyTable(const FileTable& files, std::uint32_t count, MatchMode mode)
    : files_(files), maker_(mode), refs_(count, 0) {}

std::string_view MatchKeyTable::Make(std::uint32_t file) {
  key_.clear();
  maker_.Append(files_.Name(file), key_);
  // A folded or normalized name of 255 bytes is at most a few times longer:
  // far below what the arena keeps whole.
  if (key_.size() > NameArena::kLongestName) throw std::length_error("match key too long");
  refs_[file] = keys_.Add(key_);
  return keys_[refs_[file]];
}

}  // namespace vorlex
