// The result page: a retained picture of the report lines that fit it, drawn
// when a report arrives, the scroll position changes or the page's size or
// colours change, and the widget (pageView) that shows it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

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
// far the lines are moved to the left (to read the end of a long one), and
// the files whose lines are struck through (moved to the trash).
struct PageStyle {
  PageColours colours;
  int left_offset = 0;
  const std::unordered_set<std::uint32_t>* removed = nullptr;
};

// Clears the page and draws report lines first, first + 1, ... in the rows
// the page shows. Only lines before the report's last line are drawn (so its
// closing empty line and the no-group line never are); with no report,
// none. Returns the widest line drawn, in pixels from the page's left edge
// at offset 0 (0 when none was).
int DrawResultPage(QImage& page, const QFont& font, const Report* report, std::int64_t first,
                   const PageStyle& style = {});

// pageView: shows the page picture and repaints from it. It keeps the report
// and the position it shows, and draws them again when its size, its
// palette or the left offset change; its colours are its palette's Base
// (paper) and Text (ink).
class ResultPageView : public QWidget {
 public:
  explicit ResultPageView(QWidget* parent = nullptr);

  // Shows `report` (none: an empty page) from line `first` on, as a report
  // is first shown: with no group, the no-group line in the first row. A
  // new report forgets the lines marked removed and the widest line.
  void Show(std::shared_ptr<const Report> report, std::int64_t first);
  // The same report from line `first` on.
  void ShowFrom(std::int64_t first);
  void SetLeftOffset(int pixels);
  // Strikes through the line of `file` of the report on show.
  void MarkRemoved(std::uint32_t file);
  bool IsRemoved(std::uint32_t file) const { return removed_.count(file) != 0; }

  int RowsShown() const { return PageRowsFor(PageSizeOf(page_).height()); }
  // The widest line drawn of the report on show, from the page's left edge.
  int WidestLine() const { return widest_; }
  // The page's picture, at the screen's device pixel ratio.
  const QImage& picture() const { return page_; }

  QSize sizeHint() const override { return QSize(kPageWidth, kPageHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Makes the picture the widget's size at its screen's pixel ratio, when
  // it is not; whether it did (the picture is then blank).
  bool FitPage();
  // Draws the picture anew; Redraw also fits it and repaints.
  void Draw();
  void Redraw();
  PageColours Colours() const;

  QImage page_;
  std::shared_ptr<const Report> report_;
  std::int64_t first_ = 0;
  int left_offset_ = 0;
  int widest_ = 0;
  std::unordered_set<std::uint32_t> removed_;
};

}  // namespace vorlex
