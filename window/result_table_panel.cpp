/*
 * Builds the table side of the result window. ResultTableView turns keys, activations and
 * right-clicks on the ReportTableModel's tree into mark toggles and into the signals
 * menuRequested, memberActivated and deleteRequested. ResultTablePanel lays a filter field, an
 * order chooser, the marks and actions menus and a marked-count label above that tree, and passes
 * filter text, chosen order and mark rules to the shared model. It also follows the model back:
 * layoutChanged and modelReset set the chooser again, and marksChanged refreshes the label and the
 * trash action. ReportChanged must run after the model takes a new report; the constructor runs it
 * once.
 */
#include "window/result_table_panel.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "window/result_page_view.h"

namespace vorlex {
namespace {

// A filter that leaves this many groups or fewer opens them.
constexpr std::size_t kFewGroups = 20;

// The orders the order chooser offers, in its order.
constexpr ReportTableModel::GroupOrder kOrders[] = {
    ReportTableModel::GroupOrder::Report,
    ReportTableModel::GroupOrder::MemberCount,
    ReportTableModel::GroupOrder::TotalSize,
    ReportTableModel::GroupOrder::FreedSize,
};

}  // namespace

ResultTableView::ResultTableView(QWidget* parent) : QTreeView(parent) {
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::StrongFocus);
  // activated comes from Enter or a double-click; MemberAt gives null on a group's row, so only
  // member rows reach the signal.
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    // A group's row opens and closes by itself.
    if (const Member* member = Lines() != nullptr ? Lines()->MemberAt(index) : nullptr) {
      emit memberActivated(member);
    }
  });
}

// Null when the view has no model, or one of another type; every caller checks it.
ReportTableModel* ResultTableView::Lines() const { return qobject_cast<ReportTableModel*>(model()); }

const Member* ResultTableView::CurrentMember() const {
  return Lines() != nullptr ? Lines()->MemberAt(currentIndex()) : nullptr;
}

void ResultTableView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const Member* member = CurrentMember();
  // Tested before the modifier check, since Shift+F10 carries Shift.
  if (IsMenuKey(*event)) {
    MenuByKeyboard();
    return;
  }
  // Only keys without modifiers are taken here, the keypad flag aside, so the keypad's Enter
  // counts too; anything with Ctrl, Alt or Shift goes to the tree.
  if (!(event->modifiers() & ~Qt::KeypadModifier)) {
    switch (event->key()) {
      case Qt::Key_Space:
        // Whatever column the cursor is in.
        if (member != nullptr && !Lines()->IsActedOn(*member)) {
          Lines()->SetMarked(*member, !Lines()->IsMarked(*member));
        }
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // On a group's row Enter toggles the group at column 0, where its expansion lives; on a
        // member's row it falls through, and the tree then emits activated.
        if (member == nullptr && current.isValid()) {
          const QModelIndex group = current.siblingAtColumn(0);
          setExpanded(group, !isExpanded(group));
          return;
        }
        break;  // activated: the file opens
      case Qt::Key_Delete:
        // Sent whatever the current row is; the receiver decides what is marked.
        emit deleteRequested();
        return;
      default:
        break;
    }
  }
  QTreeView::keyPressEvent(event);
}

void ResultTableView::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted at once so the menu event does not go on to the parent widgets.
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    MenuByKeyboard();
    return;
  }
  // indexAt works in viewport coordinates, so the screen position is mapped there first.
  const QPoint at = viewport()->mapFromGlobal(event->globalPos());
  const QModelIndex index = indexAt(at);
  // The row the menu is on is the current one, and shows it.
  if (index.isValid()) setCurrentIndex(index);
  // member is null over a group's row or over empty space, which still asks for a menu.
  emit menuRequested(Lines() != nullptr ? Lines()->MemberAt(index) : nullptr, event->globalPos());
}

void ResultTableView::MenuByKeyboard() {
  // Below the current row's text, where the eyes are.
  const QRect row = visualRect(currentIndex());
  // E.g. a row at left 0, top 40, height 18 gives bottomLeft (0, 57) and the point (18, 57); with
  // no current row the menu opens at the viewport's top-left corner.
  const QPoint at = row.isValid() ? row.bottomLeft() + QPoint(row.height(), 0) : QPoint(0, 0);
  emit menuRequested(CurrentMember(), viewport()->mapToGlobal(at));
}

ResultTablePanel::ResultTablePanel(ReportTableModel& lines, QWidget* parent)
    : QWidget(parent), lines_(lines) {
  filterField = new QLineEdit(this);
  filterField->setPlaceholderText(tr("名前かパスで絞り込む (Ctrl+F)"));
  filterField->setClearButtonEnabled(true);
  // Lets eventFilter take Escape and Down before the field does.
  filterField->installEventFilter(this);

  orderChooser = new QComboBox(this);
  orderChooser->addItem(tr("報告の順"));
  orderChooser->addItem(tr("ファイル数の多い順"));
  orderChooser->addItem(tr("合計サイズの大きい順"));
  orderChooser->addItem(tr("空くサイズの大きい順"));
  orderChooser->setToolTip(tr("グループの並べ方"));

  marksButton = new QToolButton(this);
  marksButton->setText(tr("印(&M)"));
  marksButton->setPopupMode(QToolButton::InstantPopup);
  auto* marks_menu = new QMenu(marksButton);
  FillMarksMenu(marks_menu);
  marksButton->setMenu(marks_menu);

  actionsButton = new QToolButton(this);
  actionsButton->setText(tr("操作(&A)"));
  actionsButton->setPopupMode(QToolButton::InstantPopup);
  auto* actions_menu = new QMenu(actionsButton);
  trashMarkedAction = actions_menu->addAction(tr("印のファイルをゴミ箱に移動..."));
  trashMarkedAction->setShortcut(QKeySequence(Qt::Key_Delete));
  // Delete is the table's key; shown in the menu, never a second shortcut.
  trashMarkedAction->setShortcutContext(Qt::WidgetShortcut);
  linkMarkedAction = actions_menu->addAction(tr("印のコピーを残すファイルへのハードリンクにする..."));
  actionsButton->setMenu(actions_menu);

  markedLabel = new QLabel(this);
  markedLabel->setTextFormat(Qt::PlainText);

  table = new ResultTableView(this);
  table->setModel(&lines_);
  // Header clicks then ask the model to sort; the arrow stays hidden because the chooser shows the
  // order.
  table->setSortingEnabled(true);
  table->header()->setSortIndicatorShown(false);
  table->header()->setSectionsMovable(false);
  table->header()->setStretchLastSection(false);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(0, 0, 0, 0);
  controls->addWidget(filterField, 1);
  controls->addWidget(orderChooser);
  controls->addWidget(marksButton);
  controls->addWidget(actionsButton);
  controls->addWidget(markedLabel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addLayout(controls);
  layout->addWidget(table, 1);

  setTabOrder(filterField, orderChooser);
  setTabOrder(orderChooser, marksButton);
  setTabOrder(marksButton, actionsButton);
  setTabOrder(actionsButton, table);

  connect(filterField, &QLineEdit::textChanged, this, [this](const QString& text) {
    lines_.SetFilter(text);
    OpenFewGroups();
  });
  // activated fires only when the user picks an entry, so the setCurrentIndex calls below never
  // feed back into SetOrder.
  connect(orderChooser, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(std::size(kOrders))) lines_.SetOrder(kOrders[index]);
  });
  // An order chosen by a header follows in the chooser.
  connect(&lines_, &QAbstractItemModel::layoutChanged, this, [this] {
    for (int i = 0; i < static_cast<int>(std::size(kOrders)); ++i) {
      if (kOrders[i] == lines_.order()) orderChooser->setCurrentIndex(i);
    }
  });
  // A reset may change the order as well; an order none of kOrders matches leaves the chooser as
  // it was.
  connect(&lines_, &QAbstractItemModel::modelReset, this, [this] {
    for (int i = 0; i < static_cast<int>(std::size(kOrders)); ++i) {
      if (kOrders[i] == lines_.order()) orderChooser->setCurrentIndex(i);
    }
  });
  connect(&lines_, &ReportTableModel::marksChanged, this, &ResultTablePanel::ShowMarks);
  // So the controls match whatever report the model already holds.
  ReportChanged();
}

void ResultTablePanel::FillMarksMenu(QMenu* menu) {
  using Rule = ReportTableModel::MarkRule;
  const auto add_rule = [this, menu](const QString& text, Rule rule) {
    return menu->addAction(text, this, [this, rule] { lines_.MarkByRule(rule); });
  };
  add_rule(tr("各グループの一番新しいもの以外に印"), Rule::AllButNewest);
  add_rule(tr("各グループの一番古いもの以外に印"), Rule::AllButOldest);
  add_rule(tr("各グループの最初のもの以外に印"), Rule::AllButFirst);
  QAction* copies = add_rule(tr("コピーを一つずつ残して印"), Rule::AllButOneOfEachClass);
  menu->addSeparator();
  // The folder of the current row's file.
  const auto folder_of_current = [this]() -> std::string {
    const Member* member = table->CurrentMember();
    if (member == nullptr || lines_.report() == nullptr) return {};
    std::string folder;
    lines_.report()->AppendFolderPath(member->file, folder);
    return folder;
  };
  QAction* under = menu->addAction(tr("この行のフォルダー以下すべてに印"), this, [this, folder_of_current] {
    const std::string folder = folder_of_current();
    if (!folder.empty()) lines_.MarkUnder(folder, true);
  });
  QAction* keep = menu->addAction(tr("この行のフォルダー以下はすべて残す"), this, [this, folder_of_current] {
    const std::string folder = folder_of_current();
    if (!folder.empty()) lines_.MarkUnder(folder, false);
  });
  menu->addSeparator();
  menu->addAction(tr("印をすべて消す"), this, [this] { lines_.ClearMarks(); });
  // Worked out at each opening, because the report and the current row change between openings.
  connect(menu, &QMenu::aboutToShow, this, [this, copies, under, keep] {
    const bool report = lines_.report() != nullptr;
    copies->setEnabled(report && lines_.report()->compared_contents());
    under->setEnabled(table->CurrentMember() != nullptr);
    keep->setEnabled(table->CurrentMember() != nullptr);
  });
}

void ResultTablePanel::FocusFilter() {
  filterField->setFocus(Qt::ShortcutFocusReason);
  filterField->selectAll();
}

void ResultTablePanel::ReportChanged() {
  {
    // Blocked so the clearing does not call SetFilter; OpenFewGroups still runs at the end of this
    // method.
    const QSignalBlocker quiet(filterField);
    filterField->clear();
  }
  // setCurrentIndex does not emit activated, so this leaves the model's order alone.
  orderChooser->setCurrentIndex(0);
  const bool copies = lines_.report() != nullptr && lines_.report()->compared_contents();
  // Freed bytes are known only where contents were compared.
  if (auto* items = qobject_cast<QStandardItemModel*>(orderChooser->model())) {
    // Entry 3 is FreedSize in kOrders; the chooser's own model is a QStandardItemModel, so that
    // one entry can be greyed out.
    items->item(3)->setEnabled(copies);
  }
  linkMarkedAction->setEnabled(copies);
  // The widths go back to their starting values with each new report, whatever the user dragged
  // them to.
  table->header()->setSectionResizeMode(QHeaderView::Interactive);
  table->setColumnWidth(ReportTableModel::kNameColumn, 170);
  table->setColumnWidth(ReportTableModel::kFolderColumn, 250);
  table->setColumnWidth(ReportTableModel::kSizeColumn, 70);
  table->setColumnWidth(ReportTableModel::kLastWriteColumn, 140);
  ShowMarks(lines_.marked_count(), lines_.marked_bytes());
  OpenFewGroups();
}

void ResultTablePanel::ShowMarks(std::size_t count, std::int64_t bytes) {
  // The %n count is an int, so it is clamped: a count above 2147483647 shows as 2147483647.
  markedLabel->setText(tr("印：%n 個（%1）", nullptr, static_cast<int>(std::min<std::size_t>(count, INT_MAX)))
                           .arg(ReadableBytes(bytes)));
  trashMarkedAction->setEnabled(count > 0);
}

void ResultTablePanel::OpenFewGroups() {
  // E.g. 20 groups shown opens them all and 21 opens none; groups already open stay open.
  if (lines_.shown_groups() > kFewGroups) return;
  table->expandAll();
}

bool ResultTablePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterField && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Escape clears the field first; an empty field lets it close the
    // window, as everywhere else.
    if (key->matches(QKeySequence::Cancel) && !filterField->text().isEmpty()) {
      filterField->clear();
      return true;
    }
    // Down goes from the field to the groups it left.
    if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
      table->setFocus(Qt::TabFocusReason);
      // With no current row the first top-level row becomes current, so Down lands on a row; an
      // empty model only gets the focus.
      if (!table->currentIndex().isValid() && lines_.rowCount() > 0) {
        table->setCurrentIndex(lines_.index(0, 0));
      }
      return true;
    }
  }
  // Every other key, and every event on other watched objects, goes on as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vorlex
