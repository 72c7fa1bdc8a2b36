#include "window/result_page_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QString>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace vorlex {
namespace {

// The wheel: one notch turns 120 eighths of a degree.
constexpr int kWheelNotch = 120;

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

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
  const int inside = PageSizeOf(page).width() - 2;
  int widest = 0;
  std::string line;
  const int rows = PageRowsFor(PageSizeOf(page).height());
  for (int row = 0; row < rows; ++row) {
    const std::int64_t index = first + row;
    if (index < 0 || index >= end) continue;
    line.clear();
    report->AppendLine(static_cast<std::size_t>(index), line);
    const int top = kPageTextTop + kPageRowPitch * row;
    const bool highlighted = style.highlighted == static_cast<std::size_t>(index);
    if (highlighted) {
      // The band across the page, the text in the colours of a selection.
      painter.fillRect(QRect(1, top, inside, kPageRowPitch), style.highlight);
      painter.setPen(style.highlighted_text);
    }
    const int width = DrawLine(painter, line, left, top);
    widest = std::max(widest, kPageTextLeft + width);
    const Member* member =
        style.struck ? report->MemberOfLine(static_cast<std::size_t>(index)) : nullptr;
    if (member != nullptr && style.struck(*member)) {
      // Struck through at half the row's height.
      const int y = top + kPageRowPitch / 2;
      painter.drawLine(left, y, left + width, y);
    }
    if (highlighted) painter.setPen(style.colours.ink);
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

void ResultPageView::SetScrollBars(QScrollBar* lines, QScrollBar* sideways) {
  lines_ = lines;
  sideways_ = sideways;
  sideways_->setSingleStep(kPageRowPitch);
  connect(lines_, &QScrollBar::valueChanged, this, [this](int value) {
    first_ = value;
    Redraw();
    UpdateSidewaysBar();
  });
  connect(sideways_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value == left_offset_) return;
    left_offset_ = value;
    Redraw();
  });
  // Page Up and Down on the line bar move by the rows the page shows, as
  // on the page.
  lines_->installEventFilter(this);
}

void ResultPageView::ShowReport(std::shared_ptr<const Report> report) {
  if (report != report_) {
    widest_ = 0;
    current_.reset();
    highlighted_.reset();
  }
  report_ = std::move(report);
  wheel_rest_ = 0;
  sideways_wheel_rest_ = 0;
  first_ = 0;
  left_offset_ = 0;
  if (lines_ != nullptr) {
    // Position first, so lowering the maximum never moves it; the page is
    // drawn once, below, whatever the bars do meanwhile.
    const QSignalBlocker quiet_lines(lines_);
    const QSignalBlocker quiet_sideways(sideways_);
    lines_->setValue(0);
    lines_->setMinimum(0);
    UpdateLineRange();
    sideways_->setValue(0);
  }
  Redraw();
  UpdateSidewaysBar();
}

void ResultPageView::SetStruck(std::function<bool(const Member&)> struck) {
  struck_ = std::move(struck);
  Redraw();
}

void ResultPageView::UpdateLineRange() {
  // The page draws the lines before the report's last; at the end the last
  // of them is in the bottom row, so the last page is as full as the
  // others, and a report that fits the page does not scroll. Before any
  // report the bar keeps the range it was made with.
  if (lines_ == nullptr || report_ == nullptr) return;
  const auto lines = static_cast<std::int64_t>(report_->last_line());
  lines_->setMaximum(
      static_cast<int>(std::clamp<std::int64_t>(lines - RowsShown(), 0, INT_MAX)));
}

void ResultPageView::UpdateSidewaysBar() {
  if (sideways_ == nullptr) return;
  // Far enough to bring the end of the widest line seen into the page.
  const int reach = widest_ + kPageTextLeft - width();
  sideways_->setRange(0, std::max(0, reach));
  sideways_->setPageStep(std::max(1, width() - 2 * kPageTextLeft));
  // Never beside a page the window has put away.
  sideways_->setVisible(reach > 0 && !isHidden());
}

std::optional<int> ResultPageView::RowOf(std::size_t line) const {
  const std::int64_t row = static_cast<std::int64_t>(line) - first_;
  if (row < 0 || row >= RowsShown()) return std::nullopt;
  return static_cast<int>(row);
}

std::optional<std::size_t> ResultPageView::MemberLineAt(QPoint position) const {
  if (report_ == nullptr || position.y() < kPageTextTop) return std::nullopt;
  const int row = (position.y() - kPageTextTop) / kPageRowPitch;
  if (row >= RowsShown() || position.x() < 0 || position.x() >= width()) return std::nullopt;
  // Row r shows line first + r, if it is before the last line.
  const std::int64_t line = first_ + row;
  if (line < 0 || line >= static_cast<std::int64_t>(report_->last_line())) return std::nullopt;
  const auto index = static_cast<std::size_t>(line);
  if (report_->MemberOfLine(index) == nullptr) return std::nullopt;
  return index;
}

std::optional<std::size_t> ResultPageView::CurrentLine() const {
  if (!current_ || !RowOf(*current_)) return std::nullopt;
  return current_;
}

void ResultPageView::Highlight(std::optional<std::size_t> line) {
  if (line == highlighted_) return;
  highlighted_ = line;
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
  PageStyle style{Colours(), left_offset_, struck_, highlighted_};
  style.highlight = palette().color(QPalette::Highlight);
  style.highlighted_text = palette().color(QPalette::HighlightedText);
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
  // A taller page shows more rows, and ends sooner.
  UpdateLineRange();
  UpdateSidewaysBar();
}

void ResultPageView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) Redraw();
}

void ResultPageView::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (lines_ == nullptr) return;
  // Whole notches scroll; a finer wheel's turns add up until they make one.
  // A sideways turn, or a turn with Shift held, moves the lines sideways.
  const QPoint delta = event->angleDelta();
  const bool sideways = delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier);
  int& rest = sideways ? sideways_wheel_rest_ : wheel_rest_;
  rest += delta.x() != 0 ? delta.x() : delta.y();
  const int notches = rest / kWheelNotch;
  rest -= notches * kWheelNotch;
  if (notches == 0) return;
  QScrollBar* bar = sideways ? sideways_ : lines_;
  const std::int64_t steps =
      static_cast<std::int64_t>(notches) * QApplication::wheelScrollLines() * bar->singleStep();
  // Turning the wheel away from the user scrolls towards the top (or the
  // lines' beginning).
  bar->setValue(ClampToInt(bar->value() - steps));
}

bool ResultPageView::ScrollByKey(const QKeyEvent& event) {
  if (lines_ == nullptr || (event.modifiers() & ~Qt::KeypadModifier)) return false;
  const int rows = RowsShown();
  switch (event.key()) {
    case Qt::Key_Up: lines_->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: lines_->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: lines_->setValue(lines_->value() - rows); break;
    case Qt::Key_PageDown: lines_->setValue(ClampToInt(std::int64_t{lines_->value()} + rows)); break;
    case Qt::Key_Home: lines_->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: lines_->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case Qt::Key_Left: sideways_->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: sideways_->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: return false;
  }
  return true;
}

void ResultPageView::keyPressEvent(QKeyEvent* event) {
  if (ScrollByKey(*event)) return;
  if (IsMenuKey(*event)) {
    MenuByKeyboard();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ResultPageView::MenuByKeyboard() {
  // At the current line, below its text.
  const std::optional<std::size_t> line = CurrentLine();
  const int row = line ? *RowOf(*line) : 0;
  const QPoint at(kPageTextLeft * 4, kPageTextTop + kPageRowPitch * (row + 1));
  emit menuRequested(line, mapToGlobal(at));
}

bool ResultPageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lines_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) return ScrollByKey(*key);
  }
  return QWidget::eventFilter(watched, event);
}

void ResultPageView::mousePressEvent(QMouseEvent* event) {
  // A click (either button) makes a member line the current one.
  if (const auto line = MemberLineAt(event->position().toPoint())) current_ = line;
  QWidget::mousePressEvent(event);
}

void ResultPageView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto line = MemberLineAt(event->position().toPoint())) emit lineActivated(*line);
}

void ResultPageView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    MenuByKeyboard();
    return;
  }
  emit menuRequested(MemberLineAt(event->pos()), event->globalPos());
}

bool IsMenuKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  return (event.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
         (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

}  // namespace vorlex
