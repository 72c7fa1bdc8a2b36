/*
 * Turns the window program's command line, through QCommandLineParser, into a WindowCommand: help,
 * version, a usage error, or the folder to start from. Qt's own options are registered hidden, so
 * the parser accepts them instead of failing. A folder named by --drive or as a positional
 * argument is resolved to its real path and checked to be a directory. NeedsAWindow runs the same
 * parse over raw argv to tell whether a window must be opened.
 */
#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace vorlex {
namespace {

// The real path of the folder `argument` names, or why it cannot be
// scanned.
std::optional<std::string> RealFolder(const QString& argument, QString& reason) {
  // encodeName gives the bytes the file system expects for the name.
  const QByteArray path = QFile::encodeName(argument);
  char resolved[PATH_MAX];
  struct stat st;
  // realpath resolves relative parts and symbolic links into `resolved`, which must hold PATH_MAX
  // bytes; either call failing leaves errno set, and errno gives the reason.
  if (realpath(path.constData(), resolved) == nullptr || stat(resolved, &st) != 0) {
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  // A path that resolves but is not a directory, such as a plain file, is refused with its own
  // reason.
  if (!S_ISDIR(st.st_mode)) {
    reason = QCoreApplication::translate("vorlex::CommandLine", "フォルダーではありません");
    return std::nullopt;
  }
  return std::string(resolved);
}

// The options QGuiApplication, QApplication and the X11 platform take out
// of the command line, which the window's parser takes too (unlisted in
// the help): with a value, then without.
constexpr const char* kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet",
    "display", "name", "visual", "qmljsdebugger"};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

// Hidden options with the names Qt takes, so "-style fusion" given to the program parses instead
// of failing as an unknown option.
void AddQtOptions(QCommandLineParser& parser) {
  for (const char* name : kQtOptionsWithValue) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlags) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

}  // namespace

bool NeedsAWindow(int argc, const char* const* argv) {
  QStringList arguments;
  // argv's first entry, the program name, stays first, as the parser expects.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Only kOpenWindow asks for a window; help, version and usage errors do not.
  return ParseWindowCommand(arguments).action == WindowCommand::Action::kOpenWindow;
}

WindowCommand ParseWindowCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's options are single words after one dash ("-style fusion"), which
  // the parser reads as whole names, as Qt does.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QCoreApplication::translate(
      "vorlex::CommandLine", "ドライブの中で名前がまったく同じファイルを探します。"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QString dir = QCoreApplication::translate("vorlex::CommandLine", "DIR");
  const QCommandLineOption drive(
      QStringLiteral("drive"),
      QCoreApplication::translate("vorlex::CommandLine", "DIR から始める（DIR と同じ）"), dir);
  parser.addOption(drive);
  AddQtOptions(parser);
  parser.addPositionalArgument(
      dir,
      QCoreApplication::translate("vorlex::CommandLine",
                                  "スキャンするフォルダー（既定：カレントディレクトリのボリューム）"),
      QCoreApplication::translate("vorlex::CommandLine", "[DIR]"));

  WindowCommand command;
  auto fail = [&](const QString& message) {
    command.action = WindowCommand::Action::kUsageError;
    command.message = message;
    return command;
  };
  // parse takes the first argument as the program's name; an unknown option or a missing value
  // ends here.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  // Help and version come before the folder checks, so they are answered whatever folders follow.
  if (parser.isSet(help)) {
    command.action = WindowCommand::Action::kHelp;
    command.message = parser.helpText();
    return command;
  }
  if (parser.isSet(version)) {
    command.action = WindowCommand::Action::kVersion;
    command.message = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion() + QLatin1Char('\n');
    return command;
  }
  QStringList folders = parser.positionalArguments();
  // The --drive value goes before any positional folder, so "--drive /a /b" gives two folders and
  // a usage error.
  if (parser.isSet(drive)) folders.prepend(parser.value(drive));
  if (folders.size() > 1) {
    return fail(QCoreApplication::translate("vorlex::CommandLine", "フォルダーは 1 つだけ指定できます"));
  }
  if (!folders.isEmpty()) {
    QString reason;
    command.start_drive = RealFolder(folders.front(), reason);
    // A folder that cannot be scanned leaves start_drive empty and sets only the message; the
    // action is left as it was.
    if (!command.start_drive) {
      command.message = QCoreApplication::translate("vorlex::CommandLine", "このフォルダーはスキャンできません。") +
                        QLatin1Char('\n') + folders.front() + QLatin1Char('\n') + reason;
    }
  }
  return command;
}

}  // namespace vorlex
