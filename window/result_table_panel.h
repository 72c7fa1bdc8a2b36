// The table view of a report: above a tree of groups and their members, a
// filter field, the order of the groups, the mark rules, what is done with
// the marked files, and how many files and bytes are marked.
//
// The panel shows the window's line model (ReportTableModel) and says what
// the user asked for; the window does it (opens files, acts on members).
#pragma once

#include <QTreeView>
#include <QWidget>

#include <cstddef>
#include <cstdint>

#include "analysis/report.h"
#include "window/report_table_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace vorlex {

// The tree of groups and members. Space marks or unmarks the current
// member, Enter opens its file (or a group's row), Delete asks for the
// marked files to be trashed, and the Menu key or Shift+F10 opens the line
// menu at the current row, as a right-click does at its row.
class ResultTableView : public QTreeView {
  Q_OBJECT

 public:
  explicit ResultTableView(QWidget* parent = nullptr);
  // The member of the current row; null on a group's row or none.
  const Member* CurrentMember() const;

 signals:
  // The line menu is asked for at `global`, on `member` (null: a group's
  // row or no row).
  void menuRequested(const Member* member, QPoint global);
  // Enter or a double-click on a member's row.
  void memberActivated(const Member* member);
  // Delete.
  void deleteRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ReportTableModel* Lines() const;
  void MenuByKeyboard();
};

class ResultTablePanel : public QWidget {
  Q_OBJECT

 public:
  // Shows `lines`, which must outlive the panel.
  ResultTablePanel(ReportTableModel& lines, QWidget* parent = nullptr);

  QLineEdit* filterField = nullptr;
  QComboBox* orderChooser = nullptr;
  QToolButton* marksButton = nullptr;
  QToolButton* actionsButton = nullptr;
  QLabel* markedLabel = nullptr;
  ResultTableView* table = nullptr;
  // The actions menu's entries, for the window to connect: trash the marked
  // files, and replace the marked copies with links to their kept copy.
  QAction* trashMarkedAction = nullptr;
  QAction* linkMarkedAction = nullptr;

  // Puts the keys in the filter field, its text selected.
  void FocusFilter();
  // The model was given a new report: the field, the order and the label
  // follow it.
  void ReportChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillMarksMenu(QMenu* menu);
  void ShowMarks(std::size_t count, std::int64_t bytes);
  // Opens a few groups when only a few are shown, so a filter that finds
  // one shows its members at once.
  void OpenFewGroups();

  ReportTableModel& lines_;
};

}  // namespace vorlex
