// vorlex-scan's options: one table, from which the command line is parsed
// (getopt_long) and --help is written.
#pragma once

#include <span>
#include <string>

#include "cli/scan_command.h"

namespace vorlex {

enum class OptionId {
  kOutput,
  kFormat,
  kPrint0,
  kSave,
  kQuiet,
  kIgnoreCase,
  kNormalize,
  kIgnoreExtension,
  kSameSize,
  kIsolate,
  kContent,
  kCopiesOnly,
  kTrash,
  kLink,
  kKeep,
  kKeepUnder,
  kDryRun,
  kMinSize,
  kExclude,
  kDepth,
  kHidden,
  kThreads,
  kHelp,
  kVersion,
};

// The parts of --help, in order.
enum class OptionSection { kOutput, kMatching, kActions, kSelection, kProgram };

struct ScanOption {
  OptionId id;
  // The long name, without "--".
  const char* name;
  // The short form's letter, 0 for none.
  char letter;
  // What --help calls the value, or null for an option that takes none.
  const char* value;
  OptionSection section;
  // What --help says of it: a source text, translated when shown.
  const char* help;
};

// Every option, in the order of --help.
std::span<const ScanOption> ScanOptions();

// Parses argv as getopt_long does: "--name=VALUE" and "--name VALUE",
// "-d VALUE" and "-dVALUE", switches bundled ("-qi"), a long name cut to a
// prefix that is still unique, options and ROOTs in any order, and "--"
// ending the options. The last of a repeated option wins (--print0 and
// --format alike: the later); --exclude adds a pattern each time. Returns
// false on a usage error, with `error` saying what was wrong in a line,
// translated and naming the argument or value.
bool ParseScanArguments(int argc, const char* const* argv, ScanCommand& command,
                        std::string& error);

// The text of --help, translated.
std::string ScanUsage();

// The line after a usage error that points to --help, translated.
std::string TryHelpLine();

}  // namespace vorlex
