#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace vorlex {
namespace {

// The real path of the folder `argument` names, or the error to report.
std::optional<std::string> RealFolder(const QString& argument, QString& error) {
  const QByteArray path = QFile::encodeName(argument);
  char resolved[PATH_MAX];
  struct stat st;
  if (realpath(path.constData(), resolved) == nullptr || stat(resolved, &st) != 0) {
    error = QCoreApplication::translate("vorlex::CommandLine", "%1：%2")
                .arg(argument, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = QCoreApplication::translate("vorlex::CommandLine", "%1：フォルダーではありません")
                .arg(argument);
    return std::nullopt;
  }
  return std::string(resolved);
}

}  // namespace

bool AsksForTextOnly(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
        arg == "--version") {
      return true;
    }
  }
  return false;
}

WindowCommand ParseWindowCommand(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QCoreApplication::translate(
      "vorlex::CommandLine", "ドライブの中で名前がまったく同じファイルを探します。"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QString dir = QCoreApplication::translate("vorlex::CommandLine", "DIR");
  const QCommandLineOption drive(
      QStringLiteral("drive"),
      QCoreApplication::translate("vorlex::CommandLine", "DIR から始める（DIR と同じ）"), dir);
  parser.addOption(drive);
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
  if (!parser.parse(arguments)) return fail(parser.errorText());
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
  if (parser.isSet(drive)) folders.prepend(parser.value(drive));
  if (folders.size() > 1) {
    return fail(QCoreApplication::translate("vorlex::CommandLine", "フォルダーは 1 つだけ指定できます"));
  }
  if (!folders.isEmpty()) {
    QString error;
    command.start_drive = RealFolder(folders.front(), error);
    if (!command.start_drive) return fail(error);
  }
  return command;
}

}  // namespace vorlex
