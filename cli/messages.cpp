/*
 * Chooses the language of vorlex-scan's messages and sets gettext up for it. SetUpMessages derives
 * two catalogue directories from the program's own path and builds a probe over them. It passes
 * that probe and getenv to ChooseMessageLanguage, then sets LC_MESSAGES to C.UTF-8 and LANGUAGE to
 * the choice. Tr and TrN look texts up in kTextDomain afterwards, and Format and SystemReason
 * build the strings that callers print.
 */
#include "cli/messages.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorlex {
namespace {

bool IsCLocale(std::string_view name) {
  // Also matches "C.UTF-8" and "C@..." forms, so such an entry in LANGUAGE stops the search and
  // gives the source texts.
  return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("C@");
}

// "de" of "de_DE.UTF-8@euro".
std::string_view LanguageOf(std::string_view name) {
  // With no separator, find_first_of gives npos and substr keeps the whole name, so "ja" stays
  // "ja".
  return name.substr(0, name.find_first_of("_.@"));
}

// "de_DE" of "de_DE.UTF-8@euro".
std::string_view TerritoryOf(std::string_view name) {
  return name.substr(0, name.find_first_of(".@"));
}

// The directory that holds the program.
std::string ProgramDirectory() {
  std::vector<char> path(4096);
  // readlink writes no terminating NUL; a length that fills the whole buffer may be cut short, so
  // it counts as failure and "" is returned.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  const std::string program(path.data(), static_cast<std::size_t>(length));
  // "/usr/bin/vorlex-scan" gives "/usr/bin".
  return program.substr(0, program.rfind('/'));
}

}  // namespace

std::string ChooseMessageLanguage(const std::function<const char*(const char*)>& environment,
                                  const std::function<bool(const std::string&)>& has_catalogue) {
  auto value = [&environment](const char* name) -> std::string_view {
    const char* text = environment(name);
    return text != nullptr ? text : "";
  };
  std::string_view locale = value("LC_ALL");
  if (locale.empty()) locale = value("LC_MESSAGES");
  if (locale.empty()) locale = value("LANG");
  // Returns before LANGUAGE is read, so LANG=C with LANGUAGE=de still gives the source texts.
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};

  // LANGUAGE with no name in it (":") names nothing.
  std::string_view wanted = value("LANGUAGE");
  // LANGUAGE unset, "" or ":" falls back to the locale itself, e.g. "de_DE.UTF-8@euro".
  if (wanted.find_first_not_of(':') == std::string_view::npos) wanted = locale;
  while (!wanted.empty()) {
    const std::size_t colon = wanted.find(':');
    const std::string_view entry = wanted.substr(0, colon);
    // The last entry has no colon, so wanted becomes empty and the loop ends; "de::fr" yields an
    // empty middle entry that is skipped.
    wanted = colon == std::string_view::npos ? std::string_view() : wanted.substr(colon + 1);
    if (entry.empty()) continue;
    if (IsCLocale(entry)) return {};
    // Japanese needs no catalogue: the source texts are Japanese, and the full entry is kept for
    // the C library's reasons.
    if (LanguageOf(entry) == "ja") return std::string(entry);
    // "de_DE.UTF-8@euro" asks for itself, then "de_DE", then "de"; with none found the next
    // LANGUAGE entry is tried.
    for (std::string_view name : {entry, TerritoryOf(entry), LanguageOf(entry)}) {
      if (has_catalogue(std::string(name))) return std::string(name);
    }
  }
  // Returned without asking has_catalogue for "en"; the source texts show if no English catalogue
  // exists.
  return "en";
}

void SetUpMessages() {
  const std::string program = ProgramDirectory();
  std::vector<std::string> directories;
  // An unknown program path leaves the list empty, so no catalogue is ever found and the choice is
  // only Japanese, source texts or "en".
  if (!program.empty()) directories = {program + "/../share/locale", program + "/locale"};
  // The directory that holds the catalogue of `name`, or "".
  auto directory_of = [&directories](const std::string& name) -> std::string {
    for (const std::string& directory : directories) {
      const std::string path = directory + "/" + name + "/LC_MESSAGES/" + kTextDomain + ".mo";
      if (access(path.c_str(), R_OK) == 0) return directory;
    }
    return {};
  };
  const std::string language = ChooseMessageLanguage(
      [](const char* name) -> const char* { return std::getenv(name); },
      [&directory_of](const std::string& name) { return !directory_of(name).empty(); });
  if (language.empty()) return;
  // gettext reads LANGUAGE only for a locale other than C; C.UTF-8 is one
  // that every system has, whichever locales it has generated.
  if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return;
  setenv("LANGUAGE", language.c_str(), 1);
  // bindtextdomain is called only where the catalogue was found; otherwise gettext keeps its
  // default directory.
  if (const std::string directory = directory_of(language); !directory.empty()) {
    bindtextdomain(kTextDomain, directory.c_str());
  }
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // The C library's reasons (strerror) in UTF-8 too, not in the C locale's
  // ASCII.
  bind_textdomain_codeset("libc", "UTF-8");
}

// dgettext returns `text` itself when there is no translation, so callers can compare the returned
// pointer with `text`.
const char* Tr(const char* text) { return dgettext(kTextDomain, text); }

const char* TrN(const char* text, const char* plural, unsigned long n) {
  return dngettext(kTextDomain, text, plural, n);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // The sizing pass uses a copy, because the first vsnprintf consumes the list that the second
  // pass still needs.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string out;
  // A zero or negative length (an empty result or an encoding error) gives "".
  if (length > 0) {
    // One extra byte for the NUL that vsnprintf writes; the second resize drops it again.
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace vorlex
