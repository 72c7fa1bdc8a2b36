// How the window reaches the desktop: it opens a file or a folder with the
// desktop's application for it, shows a file in the file manager, and puts
// a path on the clipboard. Each way is a function, so tests put their own
// in place of the desktop's.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace vorlex {

// A file: URL of a path's exact bytes, so a name that is not UTF-8 still
// leads to itself.
QUrl FileUrlOf(std::string_view path);
// The exact bytes of the local path a file: URL names.
std::string PathBytesOf(const QUrl& url);
// A path for the clipboard: as it is where it is valid UTF-8; otherwise no
// text can hold its bytes, so it goes as one shell word ($'\377' for each
// byte that is no UTF-8), which pasted into a shell is the path again,
// never a path with U+FFFD that does not exist.
QString ClipboardPath(const std::string& path);

struct DesktopLinks {
  // Opens a file or folder with the desktop's application for it, returning
  // whether it could; QDesktopServices::openUrl when empty.
  std::function<bool(const QUrl&)> open_url;
  // Shows a file selected in the desktop's file manager, returning whether
  // it could; org.freedesktop.FileManager1.ShowItems over D-Bus when empty.
  std::function<bool(const QUrl&)> show_in_file_manager;
  // Opens a folder in the desktop's file manager, returning whether one
  // answered; org.freedesktop.FileManager1.ShowFolders over D-Bus when
  // empty. Without one, the folder goes to open_url.
  std::function<bool(const QUrl&)> show_folder;
  // The desktop entry the desktop opens folders with ("" when unknown):
  // open_url is not asked to open a folder when it is this program's own;
  // `xdg-mime query default inode/directory` when empty.
  std::function<QString()> folder_opener;
  // Puts text on the clipboard; the application's clipboard when empty.
  std::function<void(const QString&)> copy_text;

  // These links, the desktop's own in place of those left empty.
  DesktopLinks WithDesktopDefaults() const;

  // Each tells the user, in a message box over `parent`, when it could not.
  void OpenFile(QWidget* parent, const std::string& path) const;
  // Never starts this program again: where the desktop's opener of folders
  // is this program's own entry, the user is told there is no file manager.
  void OpenFolder(QWidget* parent, const std::string& folder) const;
  // Without a file manager that takes the call, `folder` (the file's) opens.
  void ShowInFileManager(QWidget* parent, const std::string& path, const std::string& folder) const;
  void CopyPath(const std::string& path) const { copy_text(ClipboardPath(path)); }
};

}  // namespace vorlex
