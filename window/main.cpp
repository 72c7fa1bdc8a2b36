// vorlex: the window. Pick a drive or any folder, press Start, read the
// groups of files that share a name, save them as a log or export them.
//
//   vorlex [DIR]        starts on DIR (also --drive DIR); a DIR that cannot
//                       be scanned is told in the window
//   vorlex --help       the options, without opening a window
//   vorlex --version
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "window/command_line.h"
#include "window/main_window.h"
#include "window/translation.h"

namespace {

// Prints what the command line asked for that is not a window; returns the
// exit status, or -1 to open the window.
int Answer(const vorlex::WindowCommand& command) {
  using Action = vorlex::WindowCommand::Action;
  switch (command.action) {
    case Action::kOpenWindow:
      return -1;
    case Action::kHelp:
    case Action::kVersion: {
      const QByteArray text = command.message.toLocal8Bit();
      std::fputs(text.constData(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    case Action::kUsageError: {
      const QByteArray text = command.message.toLocal8Bit();
      std::fprintf(stderr, "vorlex: %s\n", text.constData());
      return 2;
    }
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before anything needs a display: the help,
  // the version and a usage error are given by a core application, which
  // needs none; only the window takes QApplication.
  std::unique_ptr<QCoreApplication> app;
  if (!vorlex::NeedsAWindow(argc, argv)) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    app = std::make_unique<QApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("vorlex"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VORLEX_VERSION));
  vorlex::InstallWindowTranslation();
  vorlex::WindowCommand command = vorlex::ParseWindowCommand(QCoreApplication::arguments());
  if (const int status = Answer(command); status >= 0) return status;
  if (qobject_cast<QApplication*>(app.get()) == nullptr) return 2;

  QGuiApplication::setDesktopFileName(QStringLiteral("org.vorlex.Vorlex"));
  vorlex::MainWindowOptions options;
  options.start_drive = std::move(command.start_drive);
  // A folder that cannot be scanned is told in the window, which opens on
  // the current directory's volume.
  options.start_message = std::move(command.message);
  try {
    vorlex::MainWindow window(std::move(options));
    // The installed icon from the theme; the compiled-in one when not installed.
    window.setWindowIcon(QIcon::fromTheme(QStringLiteral("org.vorlex.Vorlex"), window.windowIcon()));
    QApplication::setWindowIcon(window.windowIcon());
    // Closed during a scan, the window hides at once and closes for good
    // once the scan has stopped: Qt's quit on the last window's close does
    // not see a window that was hidden first.
    QObject::connect(&window, &vorlex::MainWindow::closed, app.get(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    vorlex::ShowStandardErrorReport(nullptr, error.what());
  }
  return 0;
}
