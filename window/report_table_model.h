// ReportTableModel: the groups of a report as a tree of rows for a table
// view: each group a row that opens to its members, filtered, ordered and
// with marks on members.
//
// It holds no copy of the report: every cell is made from the report when
// the view asks for it, as the drawn page makes its lines. What it keeps is
// a few integers per group (the order of the groups shown) and a bit per
// member (its mark).
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/report.h"

namespace vorlex {

// Bytes in the units a person reads them in ("1.5 MB"), numbers written as
// the locale writes them.
QString ReadableBytes(std::int64_t bytes);

class ReportTableModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kNameColumn, kFolderColumn, kSizeColumn, kLastWriteColumn, kCopyColumn };
  // The role whose value sorts a column: bytes, seconds, class numbers.
  static constexpr int kSortRole = Qt::UserRole + 1;

  // How the groups follow each other.
  enum class GroupOrder {
    Report,       // as in the report
    MemberCount,  // most members first
    TotalSize,    // largest sum of sizes first
    FreedSize,    // most bytes freed by keeping one of each copy class first
  };

  // Which members a rule marks, group by group. Rules, and marks by
  // folder, act on the groups shown: those the filter keeps.
  enum class MarkRule {
    AllButNewest,          // every member but the latest last-write time
    AllButOldest,          // every member but the earliest
    AllButFirst,           // every member but the first in the report
    AllButOneOfEachClass,  // every member of a copy class but its first
  };

  explicit ReportTableModel(QObject* parent = nullptr);

  // Shows `report` (none: no rows), unfiltered, in the report's order,
  // with no mark.
  void SetReport(std::shared_ptr<const Report> report);
  const std::shared_ptr<const Report>& report() const { return report_; }

  // Keeps only the groups whose name or one of whose members' paths holds
  // `text` (ASCII letters of either case alike); "" keeps every group.
  void SetFilter(const QString& text);
  const QString& filter() const { return filter_; }
  void SetOrder(GroupOrder order);
  GroupOrder order() const { return order_; }

  // The member a row shows; null for a group's row.
  const Member* MemberAt(const QModelIndex& index) const;
  // The row of `member`'s line, if its group is shown.
  QModelIndex IndexOf(const Member& member) const;
  // The groups shown.
  std::size_t shown_groups() const { return shown_.size(); }

  // Marks.
  bool IsMarked(const Member& member) const { return marks_[Ordinal(member)]; }
  void SetMarked(const Member& member, bool marked);
  void MarkByRule(MarkRule rule);
  // Marks, or clears the marks of, every member under the folder `folder`
  // (a path as the report shows it).
  void MarkUnder(std::string_view folder, bool marked);
  void ClearMarks();
  std::size_t marked_count() const { return marked_count_; }
  std::int64_t marked_bytes() const { return marked_bytes_; }
  // The marked members, in the report's order.
  std::vector<const Member*> MarkedMembers() const;

  // A member acted upon (trashed, linked): its row is struck through and
  // can be marked no more.
  void SetActedOn(const Member& member);
  bool IsActedOn(const Member& member) const { return acted_[Ordinal(member)]; }

  // Bytes that keeping one member of each copy class of group `g` and
  // removing the others would free.
  std::int64_t FreedBytes(std::size_t group) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A click on a header: the name orders by the report, the size by total
  // size, the copy class by the bytes freed; others keep the order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 signals:
  // The marks changed: how many members and how many bytes are marked.
  void marksChanged(std::size_t count, std::int64_t bytes);

 private:
  // A member's place among all of the report's members.
  std::size_t Ordinal(const Member& member) const {
    return static_cast<std::size_t>(&member - first_member_);
  }
  std::int64_t TotalBytes(std::size_t group) const;
  bool GroupMatches(std::size_t group, const std::string& needle, std::string& scratch) const;
  void Rebuild();
  void TellMarks();
  void MarksChangedInBulk();
  QVariant GroupData(std::size_t group, int column, int role) const;
  QVariant MemberData(const Member& member, int column, int role) const;

  std::shared_ptr<const Report> report_;
  const Member* first_member_ = nullptr;
  QString filter_;
  GroupOrder order_ = GroupOrder::Report;
  bool descending_ = false;
  // The groups shown, in order, and each group's row (-1: filtered out).
  std::vector<std::uint32_t> shown_;
  std::vector<std::int32_t> row_of_group_;
  // The ordinal of each group's first member, and one past the last.
  std::vector<std::uint32_t> group_first_;
  std::vector<bool> marks_;
  std::vector<bool> acted_;
  std::size_t marked_count_ = 0;
  std::int64_t marked_bytes_ = 0;
};

}  // namespace vorlex
