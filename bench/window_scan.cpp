// window_scan DIR: the real window, on whatever platform QT_QPA_PLATFORM
// names (offscreen in benchmarks), scans DIR once as a user's Start would
// and exits when the scan is over and its report is on the page. Prints the
// seconds from the click on Start to that moment: the scan as the window
// runs it, without Qt's start-up. Compared with vorlex-scan by
// scripts/bench.sh.
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "window/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_scan DIR\n");
    return 2;
  }
  // The scan with the window's default options, whatever a user chose.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  vorlex::MainWindowOptions options;
  options.start_drive = argv[1];
  options.drives = std::vector<vorlex::Volume>{{argv[1], ""}};
  vorlex::MainWindow window(std::move(options));
  window.show();
  std::chrono::steady_clock::time_point started;
  // Done once the scan is over and its report is on the page.
  QObject::connect(&window, &vorlex::MainWindow::scanFinished, &app, [&] {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.6f\n", took.count());
    QApplication::quit();
  }, Qt::QueuedConnection);
  QTimer::singleShot(0, window.startButton, [&] {
    started = std::chrono::steady_clock::now();
    window.startButton->click();
  });
  QApplication::exec();
  return window.CurrentReport() != nullptr ? 0 : 1;
}
