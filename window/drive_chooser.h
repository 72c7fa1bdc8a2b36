// The drive chooser: the mounted volumes (and any folder the user asked
// for), then an entry that asks for a folder in a dialog.
#pragma once

#include <QComboBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/volumes.h"

class QKeyEvent;
class QPaintEvent;
class QWheelEvent;

namespace vorlex {

// Each entry keeps its folder's exact bytes; its text only shows them. A
// path too long for the field, or for the open list, is cut in the middle,
// so its first and its last folders both show; the whole path is each
// entry's tooltip. The arrow keys and the wheel step through the drives
// only: the last entry, which asks for a folder, is chosen from the open
// list.
class DriveChooser : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveChooser(QWidget* parent = nullptr);

  // Offers `drives`, then `start` (when it is not among them), then the
  // folder entry, and makes `start` the current entry.
  void Fill(const std::vector<Volume>& drives, const std::string& start);
  // The entry of `folder` (an absolute path without a trailing "/"), added
  // before the folder entry when new; `label` follows the path in the text.
  int EntryOf(const std::string& folder, const std::string& label = {});
  // Whether entry `index` is the one that asks for a folder.
  bool IsFolderEntry(int index) const;
  // The folder of entry `index`; "" for none.
  std::string FolderAt(int index) const;
  // The current entry's text as the field shows it.
  QString ShownText() const;
  // The field in the colour of a button face of `palette` (the window's),
  // whatever the palette.
  void ColourLikeButtons(const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Runs `step` with the folder entry out of the steps' reach.
  void WithoutFolderEntry(const std::function<void()>& step);
};

}  // namespace vorlex
