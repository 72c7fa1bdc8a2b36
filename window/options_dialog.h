// The scan's options in the window: what counts as the same name, which
// files are recorded and whether namesakes' contents are compared, as the
// command line takes them; the dialog that sets them, and where they are
// remembered.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/option_values.h"
#include "model/scan_request.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSettings;
class QSpinBox;

namespace vorlex {

// The choices a user makes for the next scans. The defaults are the drive
// scan's: exact names, every file, nine levels, no file read.
struct ScanChoices {
  MatchMode match;
  // Files smaller than this many bytes are not recorded.
  std::int64_t min_size = 0;
  // fnmatch patterns of names neither recorded nor entered.
  std::vector<std::string> exclude;
  // Files are recorded down to this many names below the root.
  int depth = kDeepestLevel;
  // The bytes of namesakes of one size are compared, and the report marks
  // the byte-identical ones (ScanRequest::Content).
  bool content = false;

  bool IsDefault() const { return *this == ScanChoices{}; }
  bool operator==(const ScanChoices&) const = default;
  // Sets the fields of `request` these choices are about.
  void ApplyTo(ScanRequest& request) const;
};

// The choices kept in `settings`; the defaults for what is missing or out
// of range.
ScanChoices LoadScanChoices(QSettings& settings);
void StoreScanChoices(QSettings& settings, const ScanChoices& choices);

// What is wrong with the least size's text, in the window's words; "" for
// a size (model/option_values.h reads it, as the command line does).
QString SizeFaultText(SizeFault fault);

// The choices that differ from the defaults, for the window's title:
// "大文字小文字を無視・深さ 3" (translated); "" for the defaults.
QString DescribeChoices(const ScanChoices& choices);

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OptionsDialog(const ScanChoices& choices, QWidget* parent = nullptr);

  // What the fields say now; the least size falls back to 0 when its text
  // is not a size (OK is disabled then, and the fault shown under it).
  ScanChoices Choices() const;
  void SetChoices(const ScanChoices& choices);

  QCheckBox* ignoreCaseBox = nullptr;
  QCheckBox* normalizeBox = nullptr;
  QCheckBox* ignoreExtensionBox = nullptr;
  QCheckBox* sameSizeBox = nullptr;
  QLineEdit* minSizeEdit = nullptr;
  // Why the least size's text is no size; hidden while it is one.
  QLabel* minSizeFaultLabel = nullptr;
  QPlainTextEdit* excludeEdit = nullptr;
  QSpinBox* depthBox = nullptr;
  QCheckBox* contentBox = nullptr;

 private:
  void UpdateOk();
};

}  // namespace vorlex
