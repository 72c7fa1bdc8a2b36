// vorlex's command line: [DIR], --drive DIR, --help, --version, and the
// standard options of Qt programs (which QApplication takes out first).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace vorlex {

struct WindowCommand {
  enum class Action { kOpenWindow, kHelp, kVersion, kUsageError };
  Action action = Action::kOpenWindow;
  // The folder to start on, its real path; the current directory's volume
  // when none was given.
  std::optional<std::string> start_drive;
  // What to print: the help, the version line, or the usage error.
  QString message;
};

// Whether `argv` asks for the help or the version, which need no window
// (and so no display). Arguments after "--" are folders.
bool AsksForTextOnly(int argc, const char* const* argv);

// Reads the arguments (QCoreApplication::arguments(), the program first).
// The texts are translated, so the translation is installed before.
WindowCommand ParseWindowCommand(const QStringList& arguments);

}  // namespace vorlex
