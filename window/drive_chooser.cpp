#include "window/drive_chooser.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace vorlex {
namespace {

// The open list is never wider than this.
constexpr int kListWidest = 600;

// The folder entry is marked in this role.
constexpr int kFolderEntryRole = Qt::UserRole + 1;

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

DriveChooser::DriveChooser(QWidget* parent) : QComboBox(parent) {
  view()->setTextElideMode(Qt::ElideMiddle);
}

void DriveChooser::Fill(const std::vector<Volume>& drives, const std::string& start) {
  for (const Volume& volume : drives) {
    std::string folder = volume.mount_point;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    EntryOf(folder, volume.label);
  }
  // The current directory may lie on a volume the list leaves out (a tmpfs
  // or an overlay root), or a folder was asked for: offer it anyway.
  const int start_index = start.empty() ? -1 : EntryOf(start);
  addItem(tr("フォルダーを選択..."));
  setItemData(count() - 1, true, kFolderEntryRole);
  setCurrentIndex(start_index);
}

int DriveChooser::EntryOf(const std::string& folder, const std::string& label) {
  const QByteArray bytes(folder.data(), static_cast<qsizetype>(folder.size()));
  const int found = findData(bytes);
  if (found >= 0) return found;
  const QString path = FromBytes(folder);
  const QString text = label.empty() ? path : tr("%1（%2）").arg(path, FromBytes(label));
  const int last = findData(true, kFolderEntryRole);
  const int index = last >= 0 ? last : count();
  insertItem(index, text, bytes);
  setItemData(index, path, Qt::ToolTipRole);
  // The open list is as wide as its widest entry, up to kListWidest; a
  // longer one is cut in the middle.
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
  view()->setMinimumWidth(std::min(kListWidest, widest + 2 * fontMetrics().averageCharWidth() +
                                                    view()->verticalScrollBar()->sizeHint().width()));
  return index;
}

bool DriveChooser::IsFolderEntry(int index) const {
  return index >= 0 && itemData(index, kFolderEntryRole).toBool();
}

std::string DriveChooser::FolderAt(int index) const {
  if (index < 0 || IsFolderEntry(index)) return {};
  return itemData(index).toByteArray().toStdString();
}

QString DriveChooser::ShownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The label is drawn one pixel inside the field on either side.
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  int room = field.width() - 2;
  if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
  return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, std::max(0, room));
}

void DriveChooser::paintEvent(QPaintEvent* /*event*/) {
  // As QComboBox paints itself, with the label's text cut to the field.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void DriveChooser::WithoutFolderEntry(const std::function<void()>& step) {
  auto* items = qobject_cast<QStandardItemModel*>(model());
  QStandardItem* folder = items != nullptr ? items->item(findData(true, kFolderEntryRole)) : nullptr;
  // The steps pass over entries that are not enabled.
  if (folder != nullptr) folder->setEnabled(false);
  step();
  if (folder != nullptr) folder->setEnabled(true);
}

void DriveChooser::keyPressEvent(QKeyEvent* event) {
  WithoutFolderEntry([&] { QComboBox::keyPressEvent(event); });
}

void DriveChooser::wheelEvent(QWheelEvent* event) {
  WithoutFolderEntry([&] { QComboBox::wheelEvent(event); });
}

void DriveChooser::ColourLikeButtons(const QPalette& palette) {
  QPalette own = this->palette();
  own.setColor(QPalette::Base, palette.color(QPalette::Button));
  setPalette(own);
}

}  // namespace vorlex
