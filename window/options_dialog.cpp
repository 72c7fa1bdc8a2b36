/*
 * Keeps the scan choices in QSettings under fixed keys, describes the non-default ones in a short
 * line, and builds the dialog that edits them. Choices can travel from LoadScanChoices into the
 * dialog, where SetChoices fills the widgets, and back out through Choices, StoreScanChoices and
 * ApplyTo. The dialog's only live check is on the least size: each edit of its text runs UpdateOk,
 * which parses it and, from that one parse, enables or disables OK and shows or hides the fault
 * text.
 */
#include "window/options_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>


namespace vorlex {
namespace {

// The settings' keys.
constexpr char kIgnoreCase[] = "match/ignoreCase";
// Load and Store use the same constants, so a renamed key loses what was stored under its old
// name.
constexpr char kNormalize[] = "match/normalize";
constexpr char kIgnoreExtension[] = "match/ignoreExtension";
constexpr char kSameSize[] = "match/sameSize";
constexpr char kMinSize[] = "select/minSize";
constexpr char kExclude[] = "select/exclude";
constexpr char kDepth[] = "select/depth";
constexpr char kContent[] = "compare/content";

// Takes an explicit length, so the whole std::string is read as UTF-8, including any NUL bytes in
// it.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Only the five fields these choices cover are written; every other field of the request keeps its
// value.
void ScanChoices::ApplyTo(ScanRequest& request) const {
  request.Match = match;
  request.MinSize = min_size;
  request.Exclude = exclude;
  request.Depth = depth;
  request.Content = content;
}

// Each read supplies its own default, so a missing key gives the same value as a default-built
// ScanChoices.
ScanChoices LoadScanChoices(QSettings& settings) {
  ScanChoices choices;
  choices.match.IgnoreCase = settings.value(kIgnoreCase, false).toBool();
  choices.match.Normalize = settings.value(kNormalize, false).toBool();
  choices.match.IgnoreExtension = settings.value(kIgnoreExtension, false).toBool();
  choices.match.SameSize = settings.value(kSameSize, false).toBool();
  bool ok = false;
  const qint64 min_size = settings.value(kMinSize, 0).toLongLong(&ok);
  // A stored value that is no number, or is negative such as -5, leaves min_size at 0.
  if (ok && min_size >= 0) choices.min_size = min_size;
  // A missing key gives an empty list; empty entries are dropped rather than kept as patterns that
  // match nothing.
  for (const QString& pattern : settings.value(kExclude).toStringList()) {
    if (!pattern.isEmpty()) choices.exclude.push_back(pattern.toStdString());
  }
  // `ok` is overwritten by this toInt call. A depth that is not an int, or that IsDepth rejects,
  // keeps the struct's default.
  const int depth = settings.value(kDepth, kDeepestLevel).toInt(&ok);
  if (ok && IsDepth(depth)) choices.depth = depth;
  choices.content = settings.value(kContent, false).toBool();
  return choices;
}

// Every field is written, defaults included, so a later load reads the same values back rather
// than falling back.
void StoreScanChoices(QSettings& settings, const ScanChoices& choices) {
  settings.setValue(kIgnoreCase, choices.match.IgnoreCase);
  settings.setValue(kNormalize, choices.match.Normalize);
  settings.setValue(kIgnoreExtension, choices.match.IgnoreExtension);
  settings.setValue(kSameSize, choices.match.SameSize);
  // Stored as a 64-bit integer so that sizes past the int range come back whole through
  // toLongLong.
  settings.setValue(kMinSize, static_cast<qint64>(choices.min_size));
  QStringList exclude;
  for (const std::string& pattern : choices.exclude) exclude << FromUtf8(pattern);
  settings.setValue(kExclude, exclude);
  settings.setValue(kDepth, choices.depth);
  settings.setValue(kContent, choices.content);
}

// kNone breaks out to the empty string at the end, and so does any value outside the listed cases.
QString SizeFaultText(SizeFault fault) {
  switch (fault) {
    case SizeFault::kNone: break;
    case SizeFault::kEmpty: return OptionsDialog::tr("サイズを入れてください（0 で全部のファイル）");
    case SizeFault::kNotASize:
      return OptionsDialog::tr("サイズはバイト数か、K、M、G を付けた数で入れてください（空白なし）");
    case SizeFault::kTooLarge: return OptionsDialog::tr("大きすぎるサイズです");
  }
  return QString();
}

// Each field that differs from its default adds one part, in a fixed order. For example, min_size
// 1500 with content set gives the SizeText form of 1500 followed by "以上", then "・", then "中身を比較".
// Defaults give an empty list, which joins to "".
QString DescribeChoices(const ScanChoices& choices) {
  QStringList parts;
  if (choices.match.IgnoreCase) parts << OptionsDialog::tr("大文字小文字を無視");
  if (choices.match.Normalize) parts << OptionsDialog::tr("正規化");
  if (choices.match.IgnoreExtension) parts << OptionsDialog::tr("拡張子を無視");
  if (choices.match.SameSize) parts << OptionsDialog::tr("同じサイズ");
  if (choices.min_size != 0) parts << OptionsDialog::tr("%1 以上").arg(FromUtf8(SizeText(choices.min_size)));
  if (!choices.exclude.empty()) {
    QStringList patterns;
    for (const std::string& pattern : choices.exclude) patterns << FromUtf8(pattern);
    // Patterns are joined with spaces inside a single part, so several patterns still count as one
    // entry before the separator.
    parts << OptionsDialog::tr("除外：%1").arg(patterns.join(QLatin1Char(' ')));
  }
  if (choices.depth != kDeepestLevel) parts << OptionsDialog::tr("深さ %1").arg(choices.depth);
  if (choices.content) parts << OptionsDialog::tr("中身を比較");
  return parts.join(OptionsDialog::tr("・"));
}

// Every widget and layout is parented to the dialog or to one of its group boxes, so Qt deletes
// them with the dialog.
OptionsDialog::OptionsDialog(const ScanChoices& choices, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("オプション"));

  auto* match = new QGroupBox(tr("同じ名前とみなす条件"), this);
  ignoreCaseBox = new QCheckBox(tr("大文字と小文字を区別しない（IMG.JPG = img.jpg）"), match);
  normalizeBox = new QCheckBox(tr("Unicode の正規化をそろえる（NFC と NFD の café）"), match);
  ignoreExtensionBox = new QCheckBox(tr("拡張子を無視する（report.docx = report.pdf）"), match);
  sameSizeBox = new QCheckBox(tr("サイズも同じ"), match);
  auto* match_layout = new QVBoxLayout(match);
  for (QCheckBox* box : {ignoreCaseBox, normalizeBox, ignoreExtensionBox, sameSizeBox}) {
    match_layout->addWidget(box);
  }

  auto* select = new QGroupBox(tr("記録するファイル"), this);
  minSizeEdit = new QLineEdit(select);
  minSizeEdit->setPlaceholderText(tr("0、1500、500K、1M、2G"));
  minSizeEdit->setToolTip(tr("これより小さいファイルは記録しません（バイト数、または K、M、G 付きの数）"));
  excludeEdit = new QPlainTextEdit(select);
  excludeEdit->setPlaceholderText(QStringLiteral(".git\n*.o"));
  // Tab moves the focus instead of typing a tab character, which would otherwise end up inside a
  // pattern.
  excludeEdit->setTabChangesFocus(true);
  // Four text lines plus 10 pixels of margin; a line spacing of 16 gives 74 pixels.
  excludeEdit->setFixedHeight(excludeEdit->fontMetrics().lineSpacing() * 4 + 10);
  excludeEdit->setToolTip(tr("この名前のファイルは記録せず、フォルダーには入りません。1 行に 1 つ、* ? [ ] が使えます"));
  depthBox = new QSpinBox(select);
  // QSpinBox clamps setValue to this range, so SetChoices cannot show a depth outside it.
  depthBox->setRange(kShallowestDepth, kDeepestDepth);
  depthBox->setToolTip(tr("ドライブのルートから何階層下まで記録するか（0：ルートのファイルだけ）"));
  auto* select_layout = new QFormLayout(select);
  minSizeFaultLabel = new QLabel(select);
  minSizeFaultLabel->setWordWrap(true);
  // Stays hidden until UpdateOk finds text that is no size; the row has an empty label so it sits
  // under the size field.
  minSizeFaultLabel->hide();
  select_layout->addRow(tr("最小サイズ(&M)："), minSizeEdit);
  select_layout->addRow(QString(), minSizeFaultLabel);
  select_layout->addRow(tr("除外する名前(&X)："), excludeEdit);
  select_layout->addRow(tr("深さ(&D)："), depthBox);

  // Not a condition on names: whether the files grouped by them are read.
  auto* contents = new QGroupBox(tr("ファイルの中身"), this);
  contentBox = new QCheckBox(tr("中身も比べる（同じサイズの同名ファイルがコピーかどうか）"), contents);
  contentBox->setToolTip(
      tr("バイトまで同じファイルの行に [=1]、[=2]… と印を付けます。ファイルを読むので時間がかかります"));
  auto* contents_layout = new QVBoxLayout(contents);
  contents_layout->addWidget(contentBox);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only refills the widgets with the defaults; the dialog stays open, and Cancel still discards
  // them.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { SetChoices(ScanChoices{}); });
  connect(minSizeEdit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(match);
  layout->addWidget(select);
  layout->addWidget(contents);
  layout->addWidget(buttons);
  // Runs after the textChanged connection, so putting the starting size's text in place runs
  // UpdateOk for it whenever that text is not empty.
  SetChoices(choices);
}

void OptionsDialog::SetChoices(const ScanChoices& choices) {
  ignoreCaseBox->setChecked(choices.match.IgnoreCase);
  normalizeBox->setChecked(choices.match.Normalize);
  ignoreExtensionBox->setChecked(choices.match.IgnoreExtension);
  sameSizeBox->setChecked(choices.match.SameSize);
  // setText emits textChanged when the text changes, so OK and the fault label follow the new
  // size.
  minSizeEdit->setText(FromUtf8(SizeText(choices.min_size)));
  QStringList patterns;
  for (const std::string& pattern : choices.exclude) patterns << FromUtf8(pattern);
  // One pattern per line, the form that Choices splits back apart.
  excludeEdit->setPlainText(patterns.join(QLatin1Char('\n')));
  depthBox->setValue(choices.depth);
  contentBox->setChecked(choices.content);
}

ScanChoices OptionsDialog::Choices() const {
  ScanChoices choices;
  choices.match.IgnoreCase = ignoreCaseBox->isChecked();
  choices.match.Normalize = normalizeBox->isChecked();
  choices.match.IgnoreExtension = ignoreExtensionBox->isChecked();
  choices.match.SameSize = sameSizeBox->isChecked();
  // `.bytes` is taken whether or not the parse succeeded.
  choices.min_size = ParseSize(minSizeEdit->text().toStdString()).bytes;
  // One pattern a line; a line of spaces alone is no pattern.
  for (const QString& line : excludeEdit->toPlainText().split(QLatin1Char('\n'))) {
    // Trimming is used only for the emptiness test. A kept line keeps its outer spaces, so " *.o"
    // is stored with its leading space.
    if (!line.trimmed().isEmpty()) choices.exclude.push_back(line.toStdString());
  }
  choices.depth = depthBox->value();
  choices.content = contentBox->isChecked();
  return choices;
}

void OptionsDialog::UpdateOk() {
  // The button box lives only in a local variable of the constructor, so it is found again as the
  // dialog's child; the constructor creates just one.
  auto* buttons = findChild<QDialogButtonBox*>();
  const ParsedSize size = ParseSize(minSizeEdit->text().toStdString());
  buttons->button(QDialogButtonBox::Ok)->setEnabled(size.ok());
  minSizeFaultLabel->setText(SizeFaultText(size.fault));
  // Text and visibility come from the same parse as the OK state, so the label shows exactly when
  // OK is disabled.
  minSizeFaultLabel->setVisible(!size.ok());
}

}  // namespace vorlex
