// The result page: a retained picture of the report lines that fit it, drawn
// when a report arrives, the scroll position changes or the page's size or
// colours change, and the widget (pageView) that shows it and answers on it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

class QKeyEvent;
class QScrollBar;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/report.h"

namespace vorlex {

// The page at the window's default size: 721 x 337, 26 rows.
inline constexpr int kPageWidth = 721;
inline constexpr int kPageHeight = 337;
inline constexpr int kPageRows = 26;
// Row r of the page has its text's top-left corner at (10, 12 * r + 10).
inline constexpr int kPageTextLeft = 10;
inline constexpr int kPageTextTop = 10;
inline constexpr int kPageRowPitch = 12;

// The rows a page `height` pixels high shows whole: 26 at the default size.
int PageRowsFor(int height);

// A page's size in the units it is drawn in: its pixels divided by its
// device pixel ratio. Every function below draws in these units, so a page
// made for a screen of ratio 2 holds the same drawing with twice the
// pixels each way.
QSize PageSizeOf(const QImage& page);

// The page's two colours: its paper and the ink of its frame and text.
// White and black unless the palette says otherwise.
struct PageColours {
  QColor paper = Qt::white;
  QColor ink = Qt::black;
};

// Erases the whole page to the paper colour inside a frame one pixel wide.
void ClearPage(QImage& page, const PageColours& colours = {});

// Draws one line of text with its top-left corner at (x, y). The text is
// UTF-8 bytes as the file system gave them: a sequence that is not valid
// UTF-8 shows as replacement characters. What lies beyond the frame is cut
// off; an empty text draws nothing.
void DrawPageText(QImage& page, const QFont& font, std::string_view text, int x, int y,
                  const PageColours& colours = {});

// What a drawing of the page needs besides the report: the colours, how
// far the lines are moved to the left (to read the end of a long one), the
// members whose lines are struck through (acted upon: moved to the trash,
// linked), and the line shown highlighted (the one a menu is open on).
struct PageStyle {
  PageColours colours;
  int left_offset = 0;
  std::function<bool(const Member&)> struck;
  std::optional<std::size_t> highlighted;
  QColor highlight = Qt::darkBlue;
  QColor highlighted_text = Qt::white;
};

// Clears the page and draws report lines first, first + 1, ... in the rows
// the page shows. Only lines before the report's last line are drawn (so its
// closing empty line and the no-group line never are); with no report,
// none. Returns the widest line drawn, in pixels from the page's left edge
// at offset 0 (0 when none was).
int DrawResultPage(QImage& page, const QFont& font, const Report* report, std::int64_t first,
                   const PageStyle& style = {});

// Whether `event` asks for a context menu from the keyboard: the Menu key,
// or Shift+F10. Some platforms turn them into a context menu event
// themselves, others pass them on as keys.
bool IsMenuKey(const QKeyEvent& event);

// pageView: the report drawn as a page, and what moves it and answers on
// it. It keeps the report and the line it shows from, draws them again
// when its size, its palette or the left offset change (its colours are its
// palette's Base, the paper, and Text, the ink), and repaints from the
// picture.
//
// The window's two scroll bars move it: the one beside it goes through the
// report's lines, the one below along lines wider than the page. The page
// keeps their ranges; the wheel and the keys (arrows, Page Up and Down,
// Home, End) move them when the page has the focus. It answers which
// member's line is at a point, and asks for the line menu at a right-click,
// or at the Menu key on the line clicked last.
class ResultPageView : public QWidget {
  Q_OBJECT

 public:
  explicit ResultPageView(QWidget* parent = nullptr);

  // The bars that move the page; both are the window's controls, placed
  // by it. Until a report is shown the line bar keeps the range it has.
  void SetScrollBars(QScrollBar* lines, QScrollBar* sideways);

  // Shows `report` (none: an empty page) from its first line, as a report
  // is first shown: with no group, the no-group line in the first row. The
  // bars go back to the start; a new report forgets the widest line and
  // the current line.
  void ShowReport(std::shared_ptr<const Report> report);
  const std::shared_ptr<const Report>& report() const { return report_; }
  // The line in the page's first row.
  std::int64_t FirstLine() const { return first_; }
  // Which lines are struck through: the members the function says were
  // acted upon. Ask Redraw when its answer changes.
  void SetStruck(std::function<bool(const Member&)> struck);
  void Redraw();

  // The member line shown at `position` (in the page's coordinates), if
  // there is one there.
  std::optional<std::size_t> MemberLineAt(QPoint position) const;
  // The line the Menu key opens the menu on: the member line clicked last,
  // while it is on the page.
  std::optional<std::size_t> CurrentLine() const;
  // Highlights `line` (none: no line), as while its menu is open.
  void Highlight(std::optional<std::size_t> line);

  int RowsShown() const { return PageRowsFor(PageSizeOf(page_).height()); }
  // The widest line drawn of the report on show, from the page's left edge.
  int WidestLine() const { return widest_; }
  // The page's picture, at the screen's device pixel ratio.
  const QImage& picture() const { return page_; }

  QSize sizeHint() const override { return QSize(kPageWidth, kPageHeight); }

 signals:
  // The line menu is asked for at `global` (screen coordinates): on member
  // line `line`, or on the page outside any (no line).
  void menuRequested(std::optional<std::size_t> line, QPoint global);
  // A member line was double-clicked.
  void lineActivated(std::size_t line);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the picture the widget's size at its screen's pixel ratio, when
  // it is not; whether it did (the picture is then blank).
  bool FitPage();
  // Draws the picture anew.
  void Draw();
  PageColours Colours() const;
  // Moves the page by a key; whether the key was one that does.
  bool ScrollByKey(const QKeyEvent& event);
  // The line bar's end: where the report's last page is full.
  void UpdateLineRange();
  void UpdateSidewaysBar();
  // The line menu at the current line, as the Menu key asks for it.
  void MenuByKeyboard();
  // The page's row of `line`, if the page shows it.
  std::optional<int> RowOf(std::size_t line) const;

  QImage page_;
  std::shared_ptr<const Report> report_;
  std::int64_t first_ = 0;
  int left_offset_ = 0;
  int widest_ = 0;
  std::function<bool(const Member&)> struck_;
  std::optional<std::size_t> highlighted_;
  std::optional<std::size_t> current_;
  QScrollBar* lines_ = nullptr;
  QScrollBar* sideways_ = nullptr;
  // Wheel turns below one notch, kept for the next (eighths of a degree).
  int wheel_rest_ = 0;
  int sideways_wheel_rest_ = 0;
};

}  // namespace vorlex
