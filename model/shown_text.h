// How a name or path is shown in a report line.
//
// Names are bytes, and a report line must stay one line that says what it
// seems to say, on a page, in a log and on a terminal. So each of these shows
// as one "?":
//   - a control byte, 0x00-0x1F and 0x7F (a line break would split the line);
//   - a C1 control, U+0080-U+009F (in UTF-8 C2 80 to C2 9F; CSI among them
//     moves a terminal's cursor);
//   - a bidirectional formatting character, U+061C, U+200E, U+200F,
//     U+202A-U+202E and U+2066-U+2069 (they make "txt.exe" read "exe.txt").
// Every other byte is kept, also where it is not valid UTF-8. Grouping and
// ordering of names always use the exact bytes.
#pragma once

#include <string>
#include <string_view>

namespace vorlex {

// Appends `text` to `out` as it is shown.
void AppendShown(std::string& out, std::string_view text);

inline std::string Shown(std::string_view text) {
  std::string out;
  AppendShown(out, text);
  return out;
}

}  // namespace vorlex
