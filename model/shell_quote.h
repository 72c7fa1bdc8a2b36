// Names in messages on a terminal, quoted as GNU tools quote them.
#pragma once

#include <string>
#include <string_view>

namespace vorlex {

// `name` as one shell word, in the style of `ls --quoting-style=
// shell-escape-always`: always quoted, so that a message shows where the
// name begins and ends, and pasted into a shell it is the name again.
//   - Between single quotes: 'a b', '$HOME'; a single quote as '\''
//     ('it'\''s!'). A name whose only trouble is a single quote goes
//     between double quotes, "it's", when nothing else in it means anything
//     there.
//   - Escaped in $'...', so that no name can break a line or drive a
//     terminal: control bytes (\n, \t and the other C escapes, else octal:
//     $'\033'), DEL, the C1 controls U+0080-U+009F, the bidirectional
//     formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E,
//     U+2066-U+2069), the line and paragraph separators U+2028 and U+2029
//     (each of these code points as the octal escapes of its UTF-8 bytes),
//     and every byte that is not part of valid UTF-8 ($'\377').
// Other characters, valid UTF-8 of every script, are kept as they are.
std::string ShellQuoted(std::string_view name);

}  // namespace vorlex
