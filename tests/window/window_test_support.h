// Helpers of the window tests: pixel reading of the page, a closer for
// message boxes, and directory searches that fail, dawdle or wait on purpose. The
// fixture trees are the shared ones (tests/support/fixture_tree.h).
#pragma once

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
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
#include "walk/directory_search.h"
#include "walk/posix_directory_search.h"
#include "window/result_page_view.h"

namespace vorlex::test {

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

// What a message box showed before the closer closed it.
struct SeenMessageBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes the next modal message box as soon as it appears and records it.
class MessageBoxCloser : public QObject {
 public:
  MessageBoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen_ = {true, box->windowTitle(), box->text(), box->icon()};
      timer_.stop();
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

// The POSIX search on a slow disk: every listing takes `delay_ms` longer,
// and the disk serves one listing at a time, in the order they were asked
// for, so a walk takes as long on any number of threads and its first
// thread (which lets the window paint) gets its turn as often as the others.
class SlowSearch : public ForwardingSearch {
 public:
  explicit SlowSearch(int delay_ms) : ForwardingSearch(MakePosixDirectorySearch()), delay_ms_(delay_ms) {}
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    lock.unlock();
    QThread::msleep(static_cast<unsigned long>(delay_ms_));
    const int error = ForwardingSearch::List(dir, out, parallel);
    lock.lock();
    ++serving_;
    turn_.notify_all();
    return error;
  }

 private:
  int delay_ms_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// Holds every listing that passes it until the test opens it (an open gate
// only counts them).
class Gate {
 public:
  explicit Gate(bool open = false) : open_(open) {}
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int arrived_ = 0;
};

// Another search, shared with the test, whose listings each take `delay_ms`
// longer and pass `gate` first when there is one.
class PacedSearch : public ForwardingSearch {
 public:
  PacedSearch(std::shared_ptr<DirectorySearch> inner, int delay_ms,
              std::shared_ptr<Gate> gate = nullptr)
      : ForwardingSearch(std::move(inner)), delay_ms_(delay_ms), gate_(std::move(gate)) {}
  int List(DirectoryHandle dir, DirectoryListing& out, ParallelFor& parallel) override {
    if (gate_) gate_->Pass();
    if (delay_ms_ > 0) QThread::msleep(static_cast<unsigned long>(delay_ms_));
    return ForwardingSearch::List(dir, out, parallel);
  }

 private:
  int delay_ms_;
  std::shared_ptr<Gate> gate_;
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
