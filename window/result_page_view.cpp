#include "window/result_page_view.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QString>

#include <algorithm>
#include <string>
#include <utility>

namespace vorlex {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Draws `text` with its top-left corner at (x, y): the baseline lies one
// ascent below the top. Returns the text's width.
int DrawLine(QPainter& painter, std::string_view text, int x, int y) {
  if (text.empty()) return 0;
  const QString shown = FromUtf8(text);
  painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), shown);
  return painter.fontMetrics().horizontalAdvance(shown);
}

// Text stays inside the frame, which it never covers.
void PreparePainter(QPainter& painter, const QImage& page, const QFont& font,
                    const PageColours& colours) {
  const QSize size = PageSizeOf(page);
  painter.setFont(font);
  painter.setPen(colours.ink);
  painter.setClipRect(QRect(1, 1, size.width() - 2, size.height() - 2));
}

}  // namespace

QSize PageSizeOf(const QImage& page) { return page.deviceIndependentSize().toSize(); }

int PageRowsFor(int height) {
  // The last row's text must end above the bottom edge: 26 rows in 337.
  return std::max(1, (height - kPageTextTop - 5) / kPageRowPitch);
}

void ClearPage(QImage& page, const PageColours& colours) {
  page.fill(colours.paper);
  QPainter painter(&page);
  // The frame is the outermost pixel all round, in the page's units (as
  // many device pixels as its device pixel ratio).
  const QSize size = PageSizeOf(page);
  const int w = size.width();
  const int h = size.height();
  for (const QRect& edge : {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)}) {
    painter.fillRect(edge, colours.ink);
  }
}

void DrawPageText(QImage& page, const QFont& font, std::string_view text, int x, int y,
                  const PageColours& colours) {
  QPainter painter(&page);
  PreparePainter(painter, page, font, colours);
  DrawLine(painter, text, x, y);
}

int DrawResultPage(QImage& page, const QFont& font, const Report* report, std::int64_t first,
                   const PageStyle& style) {
  ClearPage(page, style.colours);
  if (report == nullptr) return 0;
  const auto end = static_cast<std::int64_t>(report->last_line());
  QPainter painter(&page);
  PreparePainter(painter, page, font, style.colours);
  const int left = kPageTextLeft - style.left_offset;
  int widest = 0;
  std::string line;
  const int rows = PageRowsFor(PageSizeOf(page).height());
  for (int row = 0; row < rows; ++row) {
    const std::int64_t index = first + row;
    if (index < 0 || index >= end) continue;
    line.clear();
    report->AppendLine(static_cast<std::size_t>(index), line);
    const int top = kPageTextTop + kPageRowPitch * row;
    const int width = DrawLine(painter, line, left, top);
    widest = std::max(widest, kPageTextLeft + width);
    if (style.removed == nullptr || style.removed->empty()) continue;
    const Member* member = report->MemberOfLine(static_cast<std::size_t>(index));
    if (member != nullptr && style.removed->count(member->file) != 0) {
      // Struck through at half the row's height.
      const int y = top + kPageRowPitch / 2;
      painter.drawLine(left, y, left + width, y);
    }
  }
  return widest;
}

ResultPageView::ResultPageView(QWidget* parent)
    : QWidget(parent), page_(kPageWidth, kPageHeight, QImage::Format_RGB32) {
  page_.fill(Colours().paper);
}

PageColours ResultPageView::Colours() const {
  return {palette().color(QPalette::Base), palette().color(QPalette::Text)};
}

void ResultPageView::Show(std::shared_ptr<const Report> report, std::int64_t first) {
  if (report != report_) {
    removed_.clear();
    widest_ = 0;
  }
  report_ = std::move(report);
  first_ = first;
  Redraw();
}

void ResultPageView::ShowFrom(std::int64_t first) {
  first_ = first;
  Redraw();
}

void ResultPageView::SetLeftOffset(int pixels) {
  if (pixels == left_offset_) return;
  left_offset_ = pixels;
  Redraw();
}

void ResultPageView::MarkRemoved(std::uint32_t file) {
  removed_.insert(file);
  Redraw();
}

bool ResultPageView::FitPage() {
  // As many device pixels as the screen has: text drawn at the screen's own
  // resolution, never drawn small and scaled up.
  const qreal ratio = devicePixelRatioF();
  if (size().isEmpty() || (PageSizeOf(page_) == size() && page_.devicePixelRatio() == ratio)) return false;
  page_ = QImage(size() * ratio, QImage::Format_RGB32);
  page_.setDevicePixelRatio(ratio);
  return true;
}

void ResultPageView::Redraw() {
  FitPage();
  Draw();
  update();
}

void ResultPageView::Draw() {
  const PageStyle style{Colours(), left_offset_, &removed_};
  widest_ = std::max(widest_, DrawResultPage(page_, font(), report_.get(), first_, style));
  // With no group the report is the one line, which the page leaves out
  // (it draws the lines before the last only): it goes in the first row.
  if (report_ != nullptr && report_->group_count() == 0 && first_ == 0) {
    const std::string line = report_->Line(0);
    DrawPageText(page_, font(), line, kPageTextLeft - left_offset_, kPageTextTop, style.colours);
    widest_ = std::max(widest_, kPageTextLeft + QFontMetrics(font()).horizontalAdvance(FromUtf8(line)));
  }
}

void ResultPageView::paintEvent(QPaintEvent* event) {
  // A window moved to a screen of another pixel ratio is drawn anew first.
  if (FitPage()) Draw();
  QPainter painter(this);
  const QRectF area(event->rect());
  const qreal ratio = page_.devicePixelRatio();
  // The picture's pixels, one to one with the screen's.
  painter.drawImage(area, page_, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

void ResultPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (FitPage()) Redraw();
}

void ResultPageView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) Redraw();
}

}  // namespace vorlex
