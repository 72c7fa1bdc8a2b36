/*
 * A two-level Qt item model over a shared Report. Top-level rows are the groups that pass the
 * filter, in the chosen order; their children are the group's members. An internal id of 0 marks a
 * group row, and an id of g+1 marks a member of report group g. Each member has an ordinal, its
 * offset from the first group's first member, and marks, acted-on flags and the marked totals are
 * all kept per ordinal. SetReport must run first: it resets every piece of state, and Rebuild
 * recomputes the visible rows whenever the filter or the order changes.
 */
#include "window/report_table_model.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

#include <algorithm>
#include <map>
#include <numeric>

namespace vorlex {
namespace {

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Folds only ASCII letters, so the bytes of multibyte UTF-8 characters are compared exactly as
// they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `haystack` holds `needle` (already lower case), ASCII letters of
// either case alike; other bytes as they are.
bool HoldsFolded(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (haystack.size() < needle.size()) return false;
  const char first = needle.front();
  // Tries every start position whose folded byte equals the needle's first byte, then compares the
  // rest. For example, "IMG.jpg" holds "g.j": at position 2, 'G' folds to 'g', and then '.' and
  // 'j' match.
  for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
    if (LowerAscii(haystack[at]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && LowerAscii(haystack[at + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

QString ReadableBytes(std::int64_t bytes) {
  // One decimal place, counted in powers of 1024 with KB and MB style units, in the current
  // locale's format.
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

ReportTableModel::ReportTableModel(QObject* parent) : QAbstractItemModel(parent) {}

// Resets the filter, the order, every mark and every acted-on flag, and clears the lookup tables.
// The reset happens inside begin/endResetModel, so views never see stale rows.
void ReportTableModel::SetReport(std::shared_ptr<const Report> report) {
  beginResetModel();
  report_ = std::move(report);
  filter_.clear();
  order_ = GroupOrder::Report;
  descending_ = false;
  first_member_ = nullptr;
  group_first_.clear();
  marks_.clear();
  acted_.clear();
  marked_count_ = 0;
  marked_bytes_ = 0;
  if (report_ != nullptr && report_->group_count() > 0) {
    // Ordinals are pointer offsets from this member, so this relies on all groups' members lying
    // in one array that starts with group 0.
    first_member_ = report_->Members(0).data();
    group_first_.reserve(report_->group_count() + 1);
    for (std::size_t g = 0; g < report_->group_count(); ++g) {
      group_first_.push_back(static_cast<std::uint32_t>(report_->Members(g).data() - first_member_));
    }
    // The closing entry is the total count, so group g spans from group_first_[g] up to
    // group_first_[g+1]. IndexOf's binary search relies on this.
    group_first_.push_back(static_cast<std::uint32_t>(report_->grouped_file_count()));
    marks_.assign(report_->grouped_file_count(), false);
    acted_.assign(report_->grouped_file_count(), false);
  }
  Rebuild();
  endResetModel();
  // Runs after the reset, so listeners learn of the zeroed totals.
  TellMarks();
}

void ReportTableModel::SetFilter(const QString& text) {
  // A model reset makes views discard their rows and open groups, so unchanged text skips it.
  if (text == filter_) return;
  beginResetModel();
  filter_ = text;
  Rebuild();
  endResetModel();
}

void ReportTableModel::SetOrder(GroupOrder order) {
  // Returns early only when this order is already in place and not reversed; otherwise the order
  // is applied ascending.
  if (order == order_ && !descending_) return;
  beginResetModel();
  order_ = order;
  descending_ = false;
  Rebuild();
  endResetModel();
}

// Columns without a mapping here, such as the last-write column, keep the current order and only
// change its direction.
void ReportTableModel::sort(int column, Qt::SortOrder order) {
  GroupOrder by = order_;
  if (column == kNameColumn) by = GroupOrder::Report;
  if (column == kSizeColumn) by = GroupOrder::TotalSize;
  if (column == kCopyColumn) by = GroupOrder::FreedSize;
  if (column == kFolderColumn) by = GroupOrder::MemberCount;
  // Sizes and counts come largest first; the other way round on request.
  const bool descending = by == GroupOrder::Report ? order == Qt::DescendingOrder
                                                   : order == Qt::AscendingOrder;
  if (by == order_ && descending == descending_) return;
  beginResetModel();
  order_ = by;
  descending_ = descending;
  Rebuild();
  endResetModel();
}

std::int64_t ReportTableModel::TotalBytes(std::size_t group) const {
  std::int64_t total = 0;
  // report_ must be set, because there is no null check here.
  for (const Member& member : report_->Members(group)) total += member.facts.size;
  return total;
}

// Within a group, every member of a copy class after the first one seen adds its size. Sizes of 10
// with copy numbers 1, 1, 1, 0 give 20; copy 0 means the member is in no class.
std::int64_t ReportTableModel::FreedBytes(std::size_t group) const {
  if (report_ == nullptr || !report_->compared_contents()) return 0;
  std::int64_t freed = 0;
  std::vector<bool> seen;
  for (const Member& member : report_->Members(group)) {
    const std::uint32_t copy = report_->CopyOf(member).copy;
    if (copy == 0) continue;
    // seen grows on demand, indexed by copy number, up to the largest copy number met.
    if (seen.size() <= copy) seen.resize(copy + 1, false);
    if (seen[copy]) freed += member.facts.size;
    seen[copy] = true;
  }
  return freed;
}

bool ReportTableModel::GroupMatches(std::size_t group, const std::string& needle,
                                    std::string& scratch) const {
  const std::span<const Member> members = report_->Members(group);
  for (const Member& member : members) {
    // The caller passes the same buffer for every group, so building each path reuses its storage.
    scratch.clear();
    report_->AppendFilePath(member, scratch);
    if (HoldsFolded(scratch, needle)) return true;
  }
  return false;
}

// Filters, then sorts, then optionally reverses. It then builds row_of_group_ as the inverse of
// shown_, with -1 for each hidden group.
void ReportTableModel::Rebuild() {
  shown_.clear();
  row_of_group_.clear();
  if (report_ == nullptr) return;
  const std::size_t groups = report_->group_count();
  std::string needle = filter_.toUtf8().toStdString();
  // Folded the same way HoldsFolded folds the haystack, so the filter ignores ASCII case only.
  for (char& c : needle) c = LowerAscii(c);
  std::string scratch;
  shown_.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    // The name is part of every member's path: one test covers both.
    if (needle.empty() || GroupMatches(g, needle, scratch)) shown_.push_back(static_cast<std::uint32_t>(g));
  }
  if (order_ != GroupOrder::Report) {
    // Indexed by report group number, not by row; only the entries of shown groups are filled.
    std::vector<std::int64_t> key(groups, 0);
    for (const std::uint32_t g : shown_) {
      switch (order_) {
        case GroupOrder::Report: break;
        case GroupOrder::MemberCount: key[g] = static_cast<std::int64_t>(report_->Members(g).size()); break;
        case GroupOrder::TotalSize: key[g] = TotalBytes(g); break;
        case GroupOrder::FreedSize: key[g] = FreedBytes(g); break;
      }
    }
    // Ties keep the report's order.
    std::stable_sort(shown_.begin(), shown_.end(),
                     [&key](std::uint32_t a, std::uint32_t b) { return key[a] > key[b]; });
  }
  // Reversing after the stable sort also reverses the report order among ties.
  if (descending_) std::reverse(shown_.begin(), shown_.end());
  row_of_group_.assign(groups, -1);
  for (std::size_t row = 0; row < shown_.size(); ++row) {
    row_of_group_[shown_[row]] = static_cast<std::int32_t>(row);
  }
}

// Returns null for group rows and for rows beyond the group's size. The internal id minus 1 is a
// report group number, not a row.
const Member* ReportTableModel::MemberAt(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == 0 || report_ == nullptr) return nullptr;
  const std::span<const Member> members = report_->Members(index.internalId() - 1);
  if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= members.size()) return nullptr;
  return &members[static_cast<std::size_t>(index.row())];
}

QModelIndex ReportTableModel::IndexOf(const Member& member) const {
  if (report_ == nullptr || first_member_ == nullptr) return {};
  const auto ordinal = static_cast<std::uint32_t>(Ordinal(member));
  // The first start greater than the ordinal belongs to the next group. With group_first_ {0, 3,
  // 5, 9}, ordinal 4 finds 5 at index 2, giving group 1 and row 4 - 3 = 1.
  const auto after = std::upper_bound(group_first_.begin(), group_first_.end(), ordinal);
  const auto group = static_cast<std::size_t>(after - group_first_.begin() - 1);
  // A member of a group the filter hides has no index.
  if (row_of_group_[group] < 0) return {};
  return createIndex(static_cast<int>(ordinal - group_first_[group]), 0, quintptr(group + 1));
}

QModelIndex ReportTableModel::index(int row, int column, const QModelIndex& parent) const {
  if (report_ == nullptr || row < 0 || column < 0 || column >= columnCount()) return {};
  if (!parent.isValid()) {
    if (static_cast<std::size_t>(row) >= shown_.size()) return {};
    // Group rows carry id 0, so MemberAt and parent can tell them from members.
    return createIndex(row, column, quintptr(0));
  }
  if (parent.internalId() != 0) return {};
  // Converts the view row into the report group number that the children's ids carry.
  const std::size_t group = shown_[static_cast<std::size_t>(parent.row())];
  if (static_cast<std::size_t>(row) >= report_->Members(group).size()) return {};
  return createIndex(row, column, quintptr(group + 1));
}

QModelIndex ReportTableModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  const std::size_t group = child.internalId() - 1;
  // A group row's view row comes from row_of_group_; the parent index is always in column 0.
  return createIndex(row_of_group_[group], 0, quintptr(0));
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  if (report_ == nullptr) return 0;
  if (!parent.isValid()) return static_cast<int>(shown_.size());
  // Only column 0 of a group row has children, so a tree view expands only there.
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return static_cast<int>(report_->Members(shown_[static_cast<std::size_t>(parent.row())]).size());
}

int ReportTableModel::columnCount(const QModelIndex&) const {
  // The extra column appears only when contents were compared, because copy numbers exist only
  // then.
  return report_ != nullptr && report_->compared_contents() ? 5 : 4;
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kNameColumn: return tr("名前");
    case kFolderColumn: return tr("フォルダー");
    case kSizeColumn: return tr("サイズ");
    case kLastWriteColumn: return tr("更新日時");
    case kCopyColumn: return tr("コピー");
    default: return {};
  }
}

Qt::ItemFlags ReportTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const Member* member = MemberAt(index);
  // Only the name cell of a member not yet acted on carries a checkbox.
  if (member != nullptr && index.column() == kNameColumn && !IsActedOn(*member)) {
    flags |= Qt::ItemIsUserCheckable;
  }
  // Tells views that members have no children, so they need not ask for any.
  if (member != nullptr) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || report_ == nullptr) return {};
  if (const Member* member = MemberAt(index)) return MemberData(*member, index.column(), role);
  // MemberAt gives null here only for a group row, whose view row is mapped to its report group.
  return GroupData(shown_[static_cast<std::size_t>(index.row())], index.column(), role);
}

QVariant ReportTableModel::GroupData(std::size_t group, int column, int role) const {
  const std::span<const Member> members = report_->Members(group);
  if (role == Qt::DisplayRole) {
    switch (column) {
      // A group's name is read from its first member, so a group must not be empty.
      case kNameColumn: return FromBytes(report_->files().Name(members.front().file));
      case kFolderColumn: return tr("%n 個のファイル", nullptr, static_cast<int>(members.size()));
      case kSizeColumn: return ReadableBytes(TotalBytes(group));
      case kCopyColumn: {
        const std::size_t copies = report_->CopiesIn(group);
        // %n with a count picks the translated plural form; groups without copies show nothing.
        return copies == 0 ? QString() : tr("%n 個がコピー", nullptr, static_cast<int>(copies));
      }
      default: return {};
    }
  }
  // kSortRole gives numbers rather than text. Other columns give the group number, which is the
  // report's order.
  if (role == kSortRole) {
    switch (column) {
      case kFolderColumn: return static_cast<qlonglong>(members.size());
      case kSizeColumn: return static_cast<qlonglong>(TotalBytes(group));
      case kCopyColumn: return static_cast<qlonglong>(FreedBytes(group));
      default: return static_cast<qlonglong>(group);
    }
  }
  if (role == Qt::TextAlignmentRole && column == kSizeColumn) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant ReportTableModel::MemberData(const Member& member, int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kNameColumn: return FromBytes(report_->files().Name(member.file));
        case kFolderColumn: {
          std::string folder;
          report_->AppendFolderPath(member.file, folder);
          return FromBytes(folder);
        }
        case kSizeColumn:
          return ReadableBytes(member.facts.size);
        case kLastWriteColumn:
          // The stored time is in seconds since the epoch and is shown in the locale's short form.
          return QLocale().toString(QDateTime::fromSecsSinceEpoch(member.facts.time), QLocale::ShortFormat);
        case kCopyColumn: {
          const std::uint32_t copy = report_->CopyOf(member).copy;
          return copy == 0 ? QString() : QStringLiteral("=%1").arg(copy);
        }
        default: return {};
      }
    case kSortRole:
      switch (column) {
        case kSizeColumn: return static_cast<qlonglong>(member.facts.size);
        case kLastWriteColumn: return static_cast<qlonglong>(member.facts.time);
        // Without a content comparison every member sorts as copy 0.
        case kCopyColumn: return report_->compared_contents() ? report_->CopyOf(member).copy : 0u;
        default: return static_cast<qlonglong>(Ordinal(member));
      }
    case Qt::CheckStateRole:
      // Members already acted on show no checkbox at all, rather than an unchecked one.
      if (column != kNameColumn || IsActedOn(member)) return {};
      return IsMarked(member) ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      if (column == kNameColumn || column == kFolderColumn) {
        std::string path;
        report_->AppendFilePath(member, path);
        return FromBytes(path);
      }
      return {};
    case Qt::FontRole:
      // A struck-out font marks a member that has been acted on, in every column.
      if (IsActedOn(member)) {
        QFont font;
        font.setStrikeOut(true);
        return font;
      }
      return {};
    case Qt::TextAlignmentRole:
      if (column == kSizeColumn) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default: return {};
  }
}

bool ReportTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const Member* member = MemberAt(index);
  if (member == nullptr || role != Qt::CheckStateRole || index.column() != kNameColumn ||
      IsActedOn(*member)) {
    return false;
  }
  // Only Qt::Checked marks the member; any other state, partial included, unmarks it.
  SetMarked(*member, value.toInt() == Qt::Checked);
  return true;
}

void ReportTableModel::SetMarked(const Member& member, bool marked) {
  const std::size_t ordinal = Ordinal(member);
  // Does nothing when the mark is unchanged, and never marks a member that was acted on, so the
  // totals stay exact.
  if (marks_[ordinal] == marked || (marked && acted_[ordinal])) return;
  marks_[ordinal] = marked;
  // Adding size_t(-1) wraps around to a decrement: a count of 3 becomes 2.
  marked_count_ += marked ? 1 : static_cast<std::size_t>(-1);
  marked_bytes_ += marked ? member.facts.size : -member.facts.size;
  const QModelIndex at = IndexOf(member);
  // A member of a hidden group has no index, so only the totals are announced.
  if (at.isValid()) emit dataChanged(at, at, {Qt::CheckStateRole});
  TellMarks();
}

// Only adds marks, never clears them, and only in groups the filter shows. Marks are written
// straight into marks_, and the totals are recounted at the end.
void ReportTableModel::MarkByRule(MarkRule rule) {
  if (report_ == nullptr) return;
  for (const std::uint32_t g : shown_) {
    const std::span<const Member> members = report_->Members(g);
    if (rule == MarkRule::AllButOneOfEachClass) {
      if (!report_->compared_contents()) continue;
      std::vector<bool> seen;
      for (const Member& member : members) {
        const std::uint32_t copy = report_->CopyOf(member).copy;
        if (copy == 0) continue;
        if (seen.size() <= copy) seen.resize(copy + 1, false);
        // The first member met in each copy class stays unmarked, as do members outside any class.
        if (seen[copy] && !acted_[Ordinal(member)]) marks_[Ordinal(member)] = true;
        seen[copy] = true;
      }
      continue;
    }
    std::size_t kept = 0;
    // Picks the member to keep. Ties keep the earliest; with times 5, 9, 9, AllButNewest keeps
    // index 1 and marks 0 and 2. Any other rule keeps the first member.
    for (std::size_t k = 1; k < members.size(); ++k) {
      if (rule == MarkRule::AllButNewest && members[k].facts.time > members[kept].facts.time) kept = k;
      if (rule == MarkRule::AllButOldest && members[k].facts.time < members[kept].facts.time) kept = k;
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k != kept && !acted_[Ordinal(members[k])]) marks_[Ordinal(members[k])] = true;
    }
  }
  MarksChangedInBulk();
}

void ReportTableModel::MarkUnder(std::string_view folder, bool marked) {
  if (report_ == nullptr) return;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::string path;
  for (const std::uint32_t g : shown_) {
    for (const Member& member : report_->Members(g)) {
      path.clear();
      report_->AppendFilePath(member, path);
      // A path is under the folder only when the folder is followed by '/': "/a/b" covers "/a/b/x"
      // but not "/a/bc". The root covers every absolute path.
      const bool under = folder == "/" ? path.starts_with('/')
                                       : path.starts_with(folder) && path.size() > folder.size() &&
                                             path[folder.size()] == '/';
      // Unmarking also applies to members acted on, which SetActedOn has already left unmarked.
      if (under && !(marked && acted_[Ordinal(member)])) marks_[Ordinal(member)] = marked;
    }
  }
  MarksChangedInBulk();
}

void ReportTableModel::ClearMarks() {
  // Unlike the rules, this clears marks in hidden groups too.
  std::fill(marks_.begin(), marks_.end(), false);
  MarksChangedInBulk();
}

std::vector<const Member*> ReportTableModel::MarkedMembers() const {
  std::vector<const Member*> marked;
  for (std::size_t k = 0; k < marks_.size(); ++k) {
    // Pointers follow ordinal order and point into the report, so they stay valid only while the
    // report is held.
    if (marks_[k]) marked.push_back(first_member_ + k);
  }
  return marked;
}

void ReportTableModel::SetActedOn(const Member& member) {
  const std::size_t ordinal = Ordinal(member);
  // The flag stays set until the next SetReport.
  acted_[ordinal] = true;
  if (marks_[ordinal]) {
    marks_[ordinal] = false;
    --marked_count_;
    marked_bytes_ -= member.facts.size;
    TellMarks();
  }
  const QModelIndex at = IndexOf(member);
  // The whole row is announced, because the font and the checkbox both change.
  if (at.isValid()) emit dataChanged(at, at.siblingAtColumn(columnCount() - 1));
}

void ReportTableModel::TellMarks() { emit marksChanged(marked_count_, marked_bytes_); }

// After a rule changed any number of marks: counts them again, and has the
// views draw the rows again (their open groups stay open).
void ReportTableModel::MarksChangedInBulk() {
  // Recounts from scratch, because the bulk setters write marks_ without adjusting the totals.
  marked_count_ = 0;
  marked_bytes_ = 0;
  for (std::size_t k = 0; k < marks_.size(); ++k) {
    if (!marks_[k]) continue;
    ++marked_count_;
    marked_bytes_ += first_member_[k].facts.size;
  }
  // A layout change with no change in structure makes views fetch every row again without a reset.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
  TellMarks();
}

}  // namespace vorlex
