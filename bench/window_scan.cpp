// window_scan DIR: the real window, on whatever platform QT_QPA_PLATFORM
// names (offscreen in benchmarks), scans DIR once as a user's Start would
// and exits when the scan is over and its report is on the page. Prints the
// seconds from the click on Start to that moment: the scan as the window
// runs it, without Qt's start-up. Compared with vorlex-scan by
// scripts/bench.sh.
#include <QApplication>
#include <QPushButton>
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
  vorlex::TForm1Options options;
  options.start_drive = argv[1];
  options.drives = std::vector<std::string>{argv[1]};
  vorlex::TForm1 form(std::move(options));
  form.show();
  std::chrono::steady_clock::time_point started;
  // Done once the scan is over and its report is on the page.
  QObject::connect(&form, &vorlex::TForm1::scanFinished, &app, [&] {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.6f\n", took.count());
    QApplication::quit();
  }, Qt::QueuedConnection);
  QTimer::singleShot(0, form.Button1, [&] {
    started = std::chrono::steady_clock::now();
    form.Button1->click();
  });
  QApplication::exec();
  return form.CurrentReport() != nullptr ? 0 : 1;
}
