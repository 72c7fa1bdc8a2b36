#include "output/report_formats.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <future>
#include <system_error>
#include <utility>

#include "model/entry_text.h"
#include "model/number_text.h"

namespace vorlex {
namespace {

// Collects the output and hands it on in large pieces. After a failed write
// nothing more is written: every call returns false.
class Output {
 public:
  // `write` takes bytes and returns 0 or the errno value of its failure.
  explicit Output(std::function<int(std::string_view)> write) : write_(std::move(write)) {
    text_.reserve(kPiece + kPiece / 4);
  }

  std::string& text() { return text_; }
  int error() const { return error_; }

  // Writes what was collected once it fills a piece. False when a write
  // failed.
  bool Spill() { return text_.size() < kPiece || Write(); }
  // Writes the rest.
  bool Write() {
    if (error_ == 0 && !text_.empty()) error_ = write_(text_);
    text_.clear();
    return error_ == 0;
  }
  // Writes the rest, then `more` as it is, not copied after it.
  bool Write(std::string_view more) {
    if (Write() && !more.empty()) error_ = write_(more);
    return error_ == 0;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;

  std::function<int(std::string_view)> write_;
  std::string text_;
  int error_ = 0;
};

// Hands the text of every group to `output`, in the groups' order:
// make(g, out, scratch) appends group g's text to `out`, with `scratch` a
// string of its own to build pieces in. Where the report's request allows
// more than one thread, the groups are made a slice at a time by two: while
// this thread makes a slice, a helper makes the next into a text of its own,
// which follows the first whole. The bytes are those one thread would make,
// and no more than two slices' text is held at once.
template <typename MakeGroup>
bool WriteGroups(const Report& report, Output& output, const MakeGroup& make) {
  // Members a slice holds, about: a slice's text is some hundred KB.
  constexpr std::size_t kSliceMembers = 2048;
  const std::size_t count = report.group_count();
  const unsigned threads = report.request().ThreadCount();
  std::string scratch;
  // A group's members are asked for from memory a few groups ahead.
  constexpr std::size_t kRecordsAhead = 4;
  constexpr std::size_t kNamesAhead = 2;
  const auto fetch_ahead = [&report](std::size_t g, std::size_t end) {
    if (g + kRecordsAhead < end) report.FetchGroup(g + kRecordsAhead, Report::FetchStep::Records);
    if (g + kNamesAhead < end) report.FetchGroup(g + kNamesAhead, Report::FetchStep::Names);
  };
  const auto make_here = [&](std::size_t begin, std::size_t end) {
    for (std::size_t g = begin; g < end; ++g) {
      fetch_ahead(g, end);
      make(g, output.text(), scratch);
      if (!output.Spill()) return false;
    }
    return true;
  };
  if (threads <= 1) return make_here(0, count);

  const auto slice_end = [&](std::size_t begin) {
    std::size_t members = 0;
    while (begin < count && members < kSliceMembers) members += report.Members(begin++).size();
    return begin;
  };
  std::string ahead;
  std::string ahead_scratch;
  for (std::size_t begin = 0; begin < count;) {
    const std::size_t middle = slice_end(begin);
    const std::size_t end = slice_end(middle);
    ahead.clear();
    std::future<void> helper;
    const auto make_ahead = [&, middle, end] {
      for (std::size_t g = middle; g < end; ++g) {
        fetch_ahead(g, end);
        make(g, ahead, ahead_scratch);
      }
    };
    if (middle < end) {
      try {
        helper = std::async(std::launch::async, make_ahead);
      } catch (const std::system_error&) {
        make_ahead();  // no thread to spare: made here, into its own text all the same
      }
    }
    const bool written = make_here(begin, middle);
    if (helper.valid()) helper.get();  // waits, and passes on what it threw
    if (!written || !output.Write(ahead)) return false;
    begin = end;
  }
  return true;
}

// Appends `time` as ISO 8601 local time with its UTC offset,
// "2017-10-29T19:04:38+09:00"; appends nothing and returns false when the
// zone cannot convert it.
bool AppendIsoTime(std::string& out, std::int64_t time, const LocalZone& zone) {
  CivilTime t;
  std::int64_t offset = 0;
  if (!zone.ConvertWithOffset(time, t, offset)) return false;
  // The year: four digits, or the expanded form with its sign outside
  // 0..9999 (year 0 is 1 BC, as ISO 8601 counts).
  if (t.year < 0 || t.year > 9999) out.push_back(t.year < 0 ? '-' : '+');
  AppendDecimal(out, t.year < 0 ? -t.year : t.year, 4);
  out.push_back('-');
  AppendDecimal(out, t.month, 2);
  out.push_back('-');
  AppendDecimal(out, t.day, 2);
  out.push_back('T');
  AppendDecimal(out, t.hour, 2);
  out.push_back(':');
  AppendDecimal(out, t.minute, 2);
  out.push_back(':');
  AppendDecimal(out, t.second, 2);
  out.push_back(offset < 0 ? '-' : '+');
  const std::int64_t distance = offset < 0 ? -offset : offset;
  AppendDecimal(out, distance / 3600, 2);
  out.push_back(':');
  AppendDecimal(out, distance / 60 % 60, 2);
  if (distance % 60 != 0) {
    out.push_back(':');
    AppendDecimal(out, distance % 60, 2);
  }
  return true;
}

// --- CSV ------------------------------------------------------------------

// A field as RFC 4180 writes it: quoted, with its quotes doubled, when it
// holds a comma, a double quote, CR or LF; as it is otherwise.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// A digest as xxhsum -H2 writes it: 32 hex digits, the high half first.
void AppendDigestHex(std::string& out, const Digest128& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const std::uint64_t half : {digest.high, digest.low}) {
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(half >> shift) & 0xF]);
  }
}

bool WriteCsv(const Report& report, Output& output) {
  const FileTable& files = report.files();
  const bool copies = report.compared_contents();
  output.text() += copies ? "group,name,path,size,kb,mtime,copy,xxh128\r\n"
                          : "group,name,path,size,kb,mtime\r\n";
  return WriteGroups(report, output, [&](std::size_t g, std::string& out, std::string& path) {
    for (const Member& member : report.Members(g)) {
      AppendDecimal(out, g + 1);
      out.push_back(',');
      AppendCsvField(out, files.Name(member.file));
      out.push_back(',');
      path.clear();
      report.AppendFilePath(member, path);
      AppendCsvField(out, path);
      out.push_back(',');
      AppendDecimal(out, member.facts.size);
      out.push_back(',');
      AppendDecimal(out, SizeInKB(member.facts.size));
      out.push_back(',');
      AppendIsoTime(out, member.facts.time, report.zone());  // empty when unknown
      if (copies) {
        // Empty where there is no copy, and where the whole file was not read.
        const CopyOfMember& verdict = report.CopyOf(member);
        out.push_back(',');
        if (verdict.copy != 0) AppendDecimal(out, verdict.copy);
        out.push_back(',');
        if (verdict.hashed) AppendDigestHex(out, verdict.digest);
      }
      out += "\r\n";
    }
  });
}

// --- JSON -----------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at the start of `s` (not
// empty), or 0 when there is none: the byte ranges of the Unicode
// standard's table of well-formed sequences, so no overlong form, no
// surrogate and nothing above U+10FFFF.
std::size_t WellFormedLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return i < s.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return continues(1) ? 2 : 0;
  if (lead < 0xF0) {
    const bool second = lead == 0xE0   ? continues(1, 0xA0)
                        : lead == 0xED ? continues(1, 0x80, 0x9F)
                                       : continues(1);
    return second && continues(2) ? 3 : 0;
  }
  if (lead < 0xF5) {
    const bool second = lead == 0xF0   ? continues(1, 0x90)
                        : lead == 0xF4 ? continues(1, 0x80, 0x8F)
                                       : continues(1);
    return second && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// Appends `text` as a JSON string. A byte that is not part of a well-formed
// UTF-8 sequence becomes U+FFFD; returns whether there was none.
bool AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool valid = true;
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // The run of bytes that need nothing, at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = WellFormedLength(text.substr(i));
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        valid = false;
        ++i;
      } else {
        out.append(text.data() + i, length);
        i += length;
      }
      continue;
    }
    out.push_back('\\');
    switch (c) {
      case '"':
      case '\\':
        out.push_back(static_cast<char>(c));
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out += "u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
  return valid;
}

// Standard base64 (RFC 4648, "+/" and "=" padding).
void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return std::uint32_t{static_cast<unsigned char>(bytes[k])};
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    const char quad[4] = {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63],
                          kDigits[v & 63]};
    out.append(quad, 4);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  const char quad[4] = {kDigits[v >> 18], kDigits[v >> 12 & 63],
                        rest == 2 ? kDigits[v >> 6 & 63] : '=', '='};
  out.append(quad, 4);
}

// "key":"text", then "key_b64":"..." with the exact bytes when `text` is
// not valid UTF-8. `key` comes with its quotes and colon: "\"name\":".
void AppendTextMember(std::string& out, std::string_view key, std::string_view text) {
  out += key;
  if (AppendJsonString(out, text)) return;
  out.push_back(',');
  out.append(key.substr(0, key.size() - 2));  // without the closing quote and colon
  out += "_b64\":\"";
  AppendBase64(out, text);
  out.push_back('"');
}

bool WriteJson(const Report& report, Output& output) {
  const FileTable& files = report.files();
  return WriteGroups(report, output, [&](std::size_t g, std::string& out, std::string& path) {
    const std::span<const Member> members = report.Members(g);
    const FileFacts& first = members.front().facts;
    bool same_size = true;
    bool same_mtime = true;
    for (const Member& member : members) {
      same_size = same_size && member.facts.size == first.size;
      same_mtime = same_mtime && member.facts.time == first.time;
    }
    out += "{\"group\":";
    AppendDecimal(out, g + 1);
    out.push_back(',');
    AppendTextMember(out, "\"name\":", files.Name(members.front().file));
    out += same_size ? ",\"same_size\":true" : ",\"same_size\":false";
    out += same_mtime ? ",\"same_mtime\":true" : ",\"same_mtime\":false";
    if (report.compared_contents()) {
      out += ",\"copies\":";
      AppendDecimal(out, report.CopiesIn(g));
    }
    out += ",\"files\":[";
    for (std::size_t m = 0; m < members.size(); ++m) {
      const Member& member = members[m];
      if (m != 0) out.push_back(',');
      path.clear();
      report.AppendFilePath(member, path);
      out.push_back('{');
      AppendTextMember(out, "\"path\":", path);
      out += ",\"size\":";
      AppendDecimal(out, member.facts.size);
      out += ",\"kb\":";
      AppendDecimal(out, SizeInKB(member.facts.size));
      out += ",\"mtime\":\"";
      if (AppendIsoTime(out, member.facts.time, report.zone())) {
        out += "\"";
      } else {
        out.pop_back();  // the opening quote
        out += "null";
      }
      if (report.compared_contents()) {
        // null where there is no copy, and where the whole file was not read.
        const CopyOfMember& verdict = report.CopyOf(member);
        out += ",\"copy\":";
        if (verdict.copy != 0) {
          AppendDecimal(out, verdict.copy);
        } else {
          out += "null";
        }
        out += ",\"xxh128\":";
        if (verdict.hashed) {
          out.push_back('"');
          AppendDigestHex(out, verdict.digest);
          out.push_back('"');
        } else {
          out += "null";
        }
      }
      out.push_back('}');
    }
    out += "]}\n";
  });
}

// --- Text and paths -------------------------------------------------------

// Every line, each followed by `end`.
bool WriteLines(const Report& report, std::string_view end, Output& output) {
  if (report.group_count() == 0) {
    // The one line that says so.
    return report.ForEachLine([&](std::string_view line) {
      output.text() += line;
      output.text() += end;
      return true;
    });
  }
  // A group's lines as Report::ForEachLine gives them: its number, its
  // members, an empty line.
  return WriteGroups(report, output, [&](std::size_t g, std::string& out, std::string&) {
    AppendDecimal(out, g + 1);
    out += end;
    for (const Member& member : report.Members(g)) {
      report.AppendMemberLine(member, out);
      out += end;
    }
    out += end;
  });
}

bool WritePrint0(const Report& report, Output& output) {
  return WriteGroups(report, output, [&](std::size_t g, std::string& out, std::string&) {
    for (const Member& member : report.Members(g)) {
      report.AppendFilePath(member, out);
      out.push_back('\0');
    }
  });
}

bool WriteFormat(const Report& report, ReportFormat format, Output& output) {
  switch (format) {
    case ReportFormat::Text:
      return WriteLines(report, "\n", output);
    case ReportFormat::Log:
      // What follows every report line in a log: CR, LF and one space.
      return WriteLines(report, "\r\n ", output);
    case ReportFormat::Csv:
      return WriteCsv(report, output);
    case ReportFormat::Json:
      return WriteJson(report, output);
    case ReportFormat::Print0:
      return WritePrint0(report, output);
  }
  return false;
}

}  // namespace

bool WriteReport(const Report& report, ReportFormat format, std::FILE* out) {
  // The stream's error flag counts too: when a write fails, glibc may try
  // again with what it has buffered and report the whole count written.
  Output output([out](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::ferror(out)) {
      return errno != 0 ? errno : EIO;
    }
    return 0;
  });
  const bool written = WriteFormat(report, format, output) && output.Write();
  if (!written) {
    errno = output.error();
    return false;
  }
  return std::fflush(out) == 0 && !std::ferror(out);
}

int WriteReport(const Report& report, ReportFormat format, int fd) {
  Output output([fd](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (written == 0) return EIO;  // no progress and no reason: do not spin
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
  });
  if (WriteFormat(report, format, output)) output.Write();
  return output.error();
}

}  // namespace vorlex
