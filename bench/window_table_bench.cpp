// window_table_bench DIR page|table: the real window (offscreen in
// benchmarks) scans DIR as a user's Start would, then, with "table",
// answers what a user of the table waits for, each timed up to the moment
// the table is painted again:
//   switch   Ctrl+2, from the page to the table
//   filter   the first keystroke in the filter field
//   sort     the groups ordered by total size
// and prints each in seconds; with "page" it only shows the report on the
// page. Both print the process's peak resident size in KiB ("peak_kib"), so
// the two views' memory can be compared run against run.
//
// A DIR that does not exist is made first: 120,000 names, each in two
// folders (a/ and b/, 600 folders of 200 empty files each), so 240,000
// files in 120,000 groups.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "window/main_window.h"
#include "window/result_page_view.h"
#include "window/result_table_panel.h"

namespace {

constexpr int kFolders = 600;
constexpr int kFilesPerFolder = 200;

bool MakeTree(const std::string& root) {
  if (::mkdir(root.c_str(), 0755) != 0) return false;
  for (const char* side : {"/a", "/b"}) {
    const std::string top = root + side;
    if (::mkdir(top.c_str(), 0755) != 0) return false;
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = top + "/d" + std::to_string(d);
      if (::mkdir(folder.c_str(), 0755) != 0) return false;
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const std::string file = folder + "/f" + std::to_string(d) + "_" + std::to_string(f) + ".dat";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
      }
    }
  }
  return true;
}

long PeakKib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Seconds that `act` and the repaint it causes take.
double Timed(QWidget* painted, const std::function<void()>& act) {
  const auto start = std::chrono::steady_clock::now();
  act();
  painted->repaint();
  QCoreApplication::processEvents();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 || (std::strcmp(argv[2], "page") != 0 && std::strcmp(argv[2], "table") != 0)) {
    std::fprintf(stderr, "usage: window_table_bench DIR page|table\n");
    return 2;
  }
  const std::string root = argv[1];
  const bool table = std::strcmp(argv[2], "table") == 0;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 && !MakeTree(root)) {
    std::perror(root.c_str());
    return 1;
  }
  // The window's default choices, whatever a user chose: settings of its own.
  QTemporaryDir settings;
  vorlex::MainWindowOptions options;
  options.start_drive = root;
  options.drives = std::vector<vorlex::Volume>{{root, ""}};
  options.settings_file = settings.filePath(QStringLiteral("vorlex.conf"));
  vorlex::MainWindow window(std::move(options));
  window.show();
  int status = 1;
  QObject::connect(&window, &vorlex::MainWindow::scanFinished, &app, [&] {
    if (window.CurrentReport() == nullptr) {
      QApplication::quit();
      return;
    }
    std::printf("groups %zu\n", window.CurrentReport()->group_count());
    window.pageView->repaint();
    if (table) {
      vorlex::ResultTablePanel& panel = *window.tablePanel;
      std::printf("switch %.6f\n", Timed(&window, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"));
        QApplication::sendEvent(&window, &key);
      }));
      std::printf("filter %.6f\n", Timed(&window, [&] {
        panel.filterField->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(panel.filterField, &key);
      }));
      panel.filterField->clear();
      std::printf("sort %.6f\n", Timed(&window, [&] {
        panel.orderChooser->setCurrentIndex(2);
        emit panel.orderChooser->activated(2);
      }));
    }
    std::printf("peak_kib %ld\n", PeakKib());
    status = 0;
    QApplication::quit();
  }, Qt::QueuedConnection);
  QTimer::singleShot(0, window.startButton, [&] { window.startButton->click(); });
  QApplication::exec();
  return status;
}
