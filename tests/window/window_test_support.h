// Helpers of the window tests: the window's options and its Start, pixel
// reading of the page, clicks on the page and its menu, a closer for message
// boxes, settings kept in a temporary directory, and directory searches
// that fail on purpose. The fixture trees and the gated search that holds
// a walk for the test are the shared ones (tests/support/).
#pragma once

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/report.h"
#include "analysis/same_name_analysis.h"
#include "tests/support/file_rows.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/forwarding_search.h"
#include "tests/support/gated_search.h"
#include "tests/support/memory_directory_search.h"
#include "walk/directory_search.h"
#include "walk/posix_directory_search.h"
#include "window/main_window.h"
#include "window/result_page_view.h"

namespace vorlex::test {

using MakeSearch = std::function<std::unique_ptr<DirectorySearch>()>;

// Every wait for a scan is this generous: the machine may be small and busy.
inline constexpr int kScanWaitMs = 120000;

// The window keeps its choices in $XDG_CONFIG_HOME/vorlex/vorlex.conf: in
// the tests, under a temporary directory of their own, emptied by
// ClearSettings. UseTemporarySettings is called once, before any window is
// made.
inline QString ConfigHome() {
  static QTemporaryDir directory;
  return directory.path();
}

inline void UseTemporarySettings() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigHome())); }

inline QString SettingsFile() { return ConfigHome() + QStringLiteral("/vorlex/vorlex.conf"); }

inline void ClearSettings() {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.clear();
  settings.sync();
}

// A window on these drives (none of them labelled), starting on the first.
inline MainWindowOptions Options(std::vector<std::string> drives, MakeSearch make_search = {}) {
  MainWindowOptions options;
  options.start_drive = drives.front();
  options.drives.emplace();
  for (std::string& drive : drives) options.drives->push_back({std::move(drive), ""});
  options.make_search = std::move(make_search);
  // No file manager answers over D-Bus and the desktop names no opener of
  // folders: a folder goes to open_url, which the tests that open one
  // replace.
  options.show_folder = [](const QUrl&) { return false; };
  options.folder_opener = [] { return QString(); };
  return options;
}

// Presses Start and waits until the scan is over (its report shown, or its
// failure reported and the message box closed).
inline bool ClickStart(MainWindow& window) {
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  QTest::mouseClick(window.startButton, Qt::LeftButton);
  return finished.wait(kScanWaitMs);
}

// Does what `act` does (a click on Save, the export's key) and waits until
// the write it started is over and told; false when none was.
inline bool AwaitWrite(MainWindow& window, const std::function<void()>& act) {
  QSignalSpy finished(&window, &MainWindow::writeFinished);
  act();
  if (finished.count() > 0) return true;
  return window.Writing() && finished.wait(kScanWaitMs);
}

inline bool ClickSave(MainWindow& window) {
  return AwaitWrite(window, [&] { QTest::mouseClick(window.saveButton, Qt::LeftButton); });
}

inline bool PressExport(MainWindow& window) {
  return AwaitWrite(window, [&] { QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier); });
}

inline QImage PageOf(const MainWindow& window) { return window.pageView->grab().toImage(); }

// A point in page row `row`, in the page's coordinates.
inline QPoint RowPoint(int row) {
  return QPoint(60, kPageTextTop + kPageRowPitch * row + kPageRowPitch / 2);
}

// Right-clicks page row `row` as the window system would; the menu that
// opened, or null.
inline QMenu* RightClickRow(MainWindow& window, int row) {
  QTest::mouseClick(window.windowHandle(), Qt::RightButton, {},
                    window.pageView->mapTo(&window, RowPoint(row)));
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The texts of a menu's actions, separators left out.
inline QStringList MenuTexts(const QMenu& menu) {
  QStringList texts;
  for (QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

inline QAction* MenuAction(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Clicks the item `text` of an open menu.
inline bool ChooseFromMenu(QMenu* menu, const QString& text) {
  QAction* action = MenuAction(*menu, text);
  if (action == nullptr) return false;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  return true;
}

// The line of `report` whose text holds `part`.
inline int LineHolding(const Report& report, std::string_view part) {
  for (std::size_t i = 0; i < report.line_count(); ++i) {
    if (report.Line(i).find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// The exact bytes of the local path a file: URL names.
inline QByteArray PathBytesOf(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// Sends a turn of the mouse wheel over the page; 120 is one notch away from
// the user.
inline void TurnWheel(MainWindow& window, int delta, Qt::KeyboardModifiers modifiers = {}) {
  const QPointF at(100, 100);
  QWheelEvent wheel(at, window.pageView->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window.pageView, &wheel);
}

// A drive held in memory: `directories` folders of `files` files each,
// every folder holding the same names, so each name makes a group.
inline std::shared_ptr<MemoryDirectorySearch> LargeDrive(const std::string& root, int directories,
                                                         int files) {
  auto search = std::make_shared<MemoryDirectorySearch>(root);
  for (int d = 0; d < directories; ++d) {
    const std::string dir = "dir" + std::to_string(d) + "/";
    for (int f = 0; f < files; ++f) search->AddFile(dir + "file" + std::to_string(f) + ".dat", f);
  }
  return search;
}

inline QString Q(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Pixels dark enough to be text or frame. IPAPGothic is antialiased, so a
// glyph's edge pixels are grey; its strokes are darker than this.
inline bool IsDark(QRgb pixel) { return qGray(pixel) < 128; }

inline int DarkPixels(const QImage& image, const QRect& area) {
  int count = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) count += IsDark(image.pixel(x, y));
  }
  return count;
}

// The band of page row r that only its own text reaches: a descender of the
// row above ends on this row's first pixel line, so the band starts below it.
inline QRect RowBand(int row) {
  return QRect(1, kPageTextTop + kPageRowPitch * row + 1, kPageWidth - 2, kPageRowPitch - 2);
}

inline bool RowHasText(const QImage& page, int row) { return DarkPixels(page, RowBand(row)) > 0; }

// The rightmost dark column of row r, or -1 when the row is blank.
inline int RowInkRight(const QImage& page, int row) {
  const QRect band = RowBand(row);
  for (int x = band.right(); x >= band.left(); --x) {
    if (DarkPixels(page, QRect(x, band.top(), 1, band.height())) > 0) return x;
  }
  return -1;
}

// "" when `page` is white inside a black frame on its outermost pixels and
// holds nothing else; otherwise where it first differs.
inline QString BlankPageFault(const QImage& page) {
  if (page.size() != QSize(kPageWidth, kPageHeight)) return QStringLiteral("page size differs");
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const bool frame = x == 0 || y == 0 || x == page.width() - 1 || y == page.height() - 1;
      const QRgb want = frame ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      if ((page.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) {
        return QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(page.pixel(x, y), 0, 16);
      }
    }
  }
  return QString();
}

// "" when every row of the page shows what line first + row of `report`
// should: text whose right end matches the line's width (its bytes read as
// UTF-8) for a line before the last that is not empty, nothing otherwise.
inline QString PageRowsFault(const QImage& page, const Report& report, std::int64_t first,
                             const QFont& font) {
  const QFontMetrics metrics(font);
  const auto last = static_cast<std::int64_t>(report.last_line());
  for (int row = 0; row < kPageRows; ++row) {
    const std::int64_t index = first + row;
    const std::string line =
        index >= 0 && index < last ? report.Line(static_cast<std::size_t>(index)) : std::string();
    const int right = RowInkRight(page, row);
    if (line.empty()) {
      if (right >= 0) return QStringLiteral("row %1 (line %2) should be blank").arg(row).arg(index);
      continue;
    }
    const int width = metrics.horizontalAdvance(Q(line));
    const int want = std::min(kPageTextLeft + width - 1, kPageWidth - 2);
    const bool ok = want >= kPageWidth - 2 ? right >= kPageWidth - 20 : std::abs(right - want) <= 4;
    if (!ok) {
      return QStringLiteral("row %1 (line %2) ends at %3, expected about %4")
          .arg(row).arg(index).arg(right).arg(want);
    }
  }
  return QString();
}

// The message box shown over `window`, waited for as long as a scan may
// take (questions open on the event loop); null when none came.
inline QMessageBox* AwaitMessageBox(const QWidget& window) {
  QMessageBox* box = nullptr;
  static_cast<void>(QTest::qWaitFor(
      [&] {
        for (QMessageBox* shown : window.findChildren<QMessageBox*>()) {
          if (shown->isVisible()) box = shown;
        }
        return box != nullptr;
      },
      kScanWaitMs));
  return box;
}

// What a message box showed before the closer closed it.
struct SeenMessageBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes the next modal message box as soon as it appears and records it:
// with the button whose text is `button`, or else as Enter would.
class MessageBoxCloser : public QObject {
 public:
  explicit MessageBoxCloser(QString button = {}) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen_ = {true, box->windowTitle(), box->text(), box->icon()};
      timer_.stop();
      for (QAbstractButton* b : box->buttons()) {
        if (!button.isEmpty() && b->text() == button) {
          b->click();
          return;
        }
      }
      box->accept();
    });
    timer_.start();
  }
  const SeenMessageBox& Seen() const { return seen_; }

 private:
  QTimer timer_;
  SeenMessageBox seen_;
};

// A search that throws `message` as soon as the walk opens the drive's root,
// before any thread of the walk is started: an exception the Start handler
// does not expect.
class ThrowingSearch : public ForwardingSearch {
 public:
  explicit ThrowingSearch(std::string message)
      : ForwardingSearch(MakePosixDirectorySearch()), message_(std::move(message)) {}
  DirectoryHandle OpenRoot(std::string_view, FileIdentity&) override {
    throw std::runtime_error(message_);
  }

 private:
  std::string message_;
};

// The POSIX search, except that listing the directory at `path` ("a/b")
// throws what `raise` throws: a failure deep in a walk.
class ListingThrowsSearch : public ForwardingSearch {
 public:
  ListingThrowsSearch(std::string path, std::function<void()> raise)
      : ForwardingSearch(MakePosixDirectorySearch()), path_(std::move(path)), raise_(std::move(raise)) {}
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    if (PathOf(dir) == path_) raise_();
    return ForwardingSearch::List(dir, out, parallel);
  }

 private:
  std::string path_;
  std::function<void()> raise_;
};

// The report of `rows` on the drive of the window's request, told to the
// window as a scan tells it.
template <typename Window>
std::shared_ptr<const Report> ShowRows(Window& window, const std::vector<FileRow>& rows) {
  RowDrive drive = DriveOf(rows);
  auto report = AnalyzeDuplicates(window.Request(), std::move(drive.files), {}, drive.facts, window);
  window.ReportReady(report);
  return report;
}

}  // namespace vorlex::test
