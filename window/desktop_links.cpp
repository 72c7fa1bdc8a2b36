#include "window/desktop_links.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>

#include "model/shell_quote.h"
#include "window/application_title.h"

namespace vorlex {
namespace {

// This program's desktop entry, which must never be what opens a folder.
constexpr char kOwnDesktopEntry[] = "org.vorlex.Vorlex.desktop";

QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool OpenUrlOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

// The file managers of the desktops (Nautilus, Dolphin, Nemo, Thunar, ...)
// answer org.freedesktop.FileManager1: ShowItems opens a file's folder
// with the file selected, ShowFolders opens a folder. Whether one answered.
bool CallFileManager(const QString& method, const QUrl& url) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), method);
  call << QStringList{QString::fromLatin1(url.toEncoded())} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool ShowItemOnDesktop(const QUrl& file) { return CallFileManager(QStringLiteral("ShowItems"), file); }

bool ShowFolderOnDesktop(const QUrl& folder) {
  return CallFileManager(QStringLiteral("ShowFolders"), folder);
}

// The desktop entry the desktop opens folders with, as xdg-mime tells it;
// "" when it cannot tell within two seconds.
QString FolderOpenerOnDesktop() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("inode/directory")});
  if (!query.waitForFinished(2000)) {
    query.kill();
    query.waitForFinished(1000);
    return QString();
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

void CopyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace

QUrl FileUrlOf(std::string_view path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"),
                           QUrl::StrictMode);
}

std::string PathBytesOf(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QString ClipboardPath(const std::string& path) {
  const QString text = FromBytes(path);
  if (text.toUtf8() == QByteArray::fromStdString(path)) return text;
  return FromBytes(ShellQuoted(path));
}

DesktopLinks DesktopLinks::WithDesktopDefaults() const {
  DesktopLinks links = *this;
  if (!links.open_url) links.open_url = OpenUrlOnDesktop;
  if (!links.show_in_file_manager) links.show_in_file_manager = ShowItemOnDesktop;
  if (!links.show_folder) links.show_folder = ShowFolderOnDesktop;
  if (!links.folder_opener) links.folder_opener = FolderOpenerOnDesktop;
  if (!links.copy_text) links.copy_text = CopyToClipboard;
  return links;
}

void DesktopLinks::OpenFile(QWidget* parent, const std::string& path) const {
  if (open_url(FileUrlOf(path))) return;
  QMessageBox::warning(parent, ApplicationTitle(),
                       QCoreApplication::translate("vorlex::DesktopLinks", "ファイルを開けませんでした") + QLatin1Char('\n') + FromBytes(path));
}

void DesktopLinks::OpenFolder(QWidget* parent, const std::string& folder) const {
  const QUrl url = FileUrlOf(folder);
  // A file manager that answers over D-Bus opens it. Otherwise the
  // desktop's opener of folders does, unless that is this program's own
  // entry (where no file manager is installed, the desktop may have made it
  // so), which would only start another Vorlex.
  if (show_folder(url)) return;
  if (folder_opener() == QLatin1String(kOwnDesktopEntry)) {
    QMessageBox::warning(parent, ApplicationTitle(),
                         QCoreApplication::translate("vorlex::DesktopLinks", "フォルダーを開けるファイルマネージャーがありません。") +
                             QLatin1Char('\n') + FromBytes(folder));
    return;
  }
  if (open_url(url)) return;
  QMessageBox::warning(parent, ApplicationTitle(),
                       QCoreApplication::translate("vorlex::DesktopLinks", "フォルダーを開けませんでした") + QLatin1Char('\n') + FromBytes(folder));
}

void DesktopLinks::ShowInFileManager(QWidget* parent, const std::string& path,
                                     const std::string& folder) const {
  if (!show_in_file_manager(FileUrlOf(path))) OpenFolder(parent, folder);
}

}  // namespace vorlex
