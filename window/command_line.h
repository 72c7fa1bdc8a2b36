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
  // when none was given, or when the one given cannot be scanned.
  std::optional<std::string> start_drive;
  // What to print: the help, the version line, or the usage error. For a
  // window asked to start on a folder that cannot be scanned (it is
  // missing, or no folder), what the window tells once it is shown: a
  // launcher's user has no terminal to read a usage error in.
  QString message;
};

// Reads the arguments (QCoreApplication::arguments(), the program first).
// Qt's own options (-platform, -style, -display, ...) are taken and left
// alone, so the arguments can be read before QApplication takes them out.
// The texts are translated once a translation is installed.
WindowCommand ParseWindowCommand(const QStringList& arguments);

// Whether the command line asks for the window, read before any
// application object is made: the help, the version and a usage error are
// answered without one, and so without a display.
bool NeedsAWindow(int argc, const char* const* argv);

}  // namespace vorlex
