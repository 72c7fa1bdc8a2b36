// window_scan DIR: the real window, on whatever platform QT_QPA_PLATFORM
// names (offscreen in benchmarks), scans DIR once as a user's Start would
// and exits when the report is on the page. Timed against vorlex-scan by
// scripts/bench.sh.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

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
  QTimer::singleShot(0, form.Button1, &QPushButton::click);
  // Done once a report is shown and the window is idle again.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&form] {
    if (form.CurrentReport() != nullptr && form.Button1->isEnabled()) QApplication::quit();
  });
  poll.start(2);
  QApplication::exec();
  return form.CurrentReport() != nullptr ? 0 : 1;
}
