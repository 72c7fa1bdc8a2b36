// vorlex: the window. Pick a drive, press Start, read the groups of files
// that share a name, save them as a log.
//
// One option exists for trying the window on a tree of one's own:
//   vorlex --drive DIR   offers DIR as a drive and starts on it.
#include <QApplication>
#include <QIcon>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "window/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vorlex.Vorlex"));

  vorlex::MainWindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") != 0) continue;  // start arguments are ignored
    char resolved[PATH_MAX];
    if (i + 1 >= argc || realpath(argv[i + 1], resolved) == nullptr) {
      std::fprintf(stderr, "vorlex: --drive needs an existing directory\n");
      return 2;
    }
    options.start_drive = resolved;
    ++i;
  }

  try {
    vorlex::MainWindow form(std::move(options));
    // The installed icon from the theme; the compiled-in one when not installed.
    form.setWindowIcon(QIcon::fromTheme(QStringLiteral("org.vorlex.Vorlex"), form.windowIcon()));
    QApplication::setWindowIcon(form.windowIcon());
    form.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    vorlex::ShowStandardErrorReport(nullptr, error.what());
  }
  return 0;
}
