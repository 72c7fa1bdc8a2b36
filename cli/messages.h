// The texts vorlex-scan shows a person (messages on stderr, --help), in the
// language the environment asks for, through gettext.
//
// The texts in the code are the source: Japanese, as the C, POSIX and ja_*
// locales show them. Catalogues translate them (cli/po/<language>.po,
// installed as share/locale/<language>/LC_MESSAGES/vorlex-scan.mo); English
// serves every language that has no catalogue of its own.
//
// Only messages follow the language. The report on stdout, report files and
// logs never depend on the locale: the program sets LC_MESSAGES alone, and
// no other category.
#pragma once

#include <functional>
#include <string>

namespace vorlex {

// The gettext domain: the name of the catalogues.
inline constexpr const char kTextDomain[] = "vorlex-scan";

// The language the messages are shown in, decided from the environment as
// gettext reads it: the locale of messages is the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. A C or POSIX locale (or
// none) shows the source texts, whatever LANGUAGE says, as gettext does.
// Otherwise LANGUAGE (a list such as "de:fr", when it names any) or else
// that locale names the languages in order of preference; the first
// that is Japanese (ja, ja_JP, ...) or C gives the source texts, the first
// with a catalogue (`has_catalogue`, asked for "de_DE.UTF-8@euro", then
// "de_DE", then "de") gives that one. Without either, English.
//
// Returns the value for gettext's LANGUAGE that makes it read that choice:
// the catalogue's name ("en"), the Japanese entry ("ja_JP.UTF-8", so the C
// library's reasons come in Japanese where it has them), or "" for the
// source texts in the C locale, left as it is.
std::string ChooseMessageLanguage(const std::function<const char*(const char*)>& environment,
                                  const std::function<bool(const std::string&)>& has_catalogue);

// Chooses the language from the process's environment and the catalogues
// beside the program (../share/locale from an installed program, locale/ in
// the build tree), and sets gettext up for it: LC_MESSAGES from C.UTF-8,
// LANGUAGE the choice, output in UTF-8. Call it once, first thing in main.
void SetUpMessages();

// A text's translation in the chosen language (the text itself when there is
// none).
const char* Tr(const char* text) __attribute__((format_arg(1)));
// The same for a text with a number in it, in the form that number takes.
// Japanese has one form: `text` and `plural` are then the same.
const char* TrN(const char* text, const char* plural, unsigned long n)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));

// Marks a text for translation where it is defined (a table) and
// translated later with Tr.
constexpr const char* N_(const char* text) { return text; }

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's reason for an errno value, in the chosen language where the
// C library has it.
std::string SystemReason(int error);

}  // namespace vorlex
