/*
 * Turns a SaveOutcome into the window's text. An errno value goes through strerror, each other
 * failure kind has its own message translated under the "vorlex::OutcomeText" context, and a save
 * that went through gives "".
 */
#include "window/outcome_text.h"

#include <QCoreApplication>

#include <cstring>

#include "output/log_writer.h"

namespace vorlex {

QString SaveFailureText(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveKind::kSaved: break;
    // strerror's text is in the C library's locale encoding, hence fromLocal8Bit rather than
    // fromUtf8.
    case SaveKind::kSystemError: return QString::fromLocal8Bit(std::strerror(outcome.error));
    case SaveKind::kLogDirectoryIsALink:
      return QCoreApplication::translate("vorlex::OutcomeText",
                                         "ログのフォルダー %1 がシンボリックリンクなので、保存しません。")
          .arg(QString::fromUtf8(kLogDirectoryName.data(), static_cast<qsizetype>(kLogDirectoryName.size())));
    case SaveKind::kRootReplaced:
      return QCoreApplication::translate(
          "vorlex::OutcomeText", "ドライブのフォルダーが、スキャンしたときのフォルダーではなくなっています。");
    case SaveKind::kSeveralDrives:
      return QCoreApplication::translate("vorlex::OutcomeText", "複数のドライブを調べたレポートは保存しません。");
  }
  return QString();
}

}  // namespace vorlex
