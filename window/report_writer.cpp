#include "window/report_writer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "output/log_writer.h"

namespace vorlex {
namespace {

// What stands at the name an export is to be written to.
enum class ExportTarget { kWritable, kNotRegular, kUnreachable };

// Export replaces a regular file or makes a new one, nothing else: a fifo
// or a device at the name would take the bytes (or hold the writer in
// open() until something reads). The name is looked at through an O_PATH
// descriptor, which never blocks and never opens a device, and a link is
// followed to what it names. `error` gets the errno value of a name that
// cannot be looked at; a directory is EISDIR.
ExportTarget LookAtExportTarget(const std::string& path, int& error) {
  const int look = ::open(path.c_str(), O_PATH | O_NONBLOCK | O_CLOEXEC);
  if (look < 0) {
    error = errno;
    // Nothing there: a new file.
    return error == ENOENT ? ExportTarget::kWritable : ExportTarget::kUnreachable;
  }
  struct stat st {};
  const int stat_result = ::fstat(look, &st);
  error = stat_result == 0 ? 0 : errno;
  ::close(look);
  if (stat_result != 0) return ExportTarget::kUnreachable;
  if (S_ISREG(st.st_mode)) return ExportTarget::kWritable;
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return ExportTarget::kUnreachable;
  }
  return ExportTarget::kNotRegular;
}

// The extension a filter such as "CSV (*.csv)" names, without its dot.
QString SuffixOfFilter(const QString& filter) {
  static const QRegularExpression pattern(QStringLiteral("\\*\\.([^ )]+)"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

ReportWriter::ReportWriter(WriteFile write_file, QObject* parent)
    : QObject(parent), write_file_(write_file ? std::move(write_file) : WriteReportFile) {}

ReportWriter::~ReportWriter() {
  // What the thread posted since goes with this object.
  if (thread_.joinable()) thread_.join();
}

bool ReportWriter::SaveLog(std::shared_ptr<const Report> report, Done done) {
  return Start([report = std::move(report)] { return Result{vorlex::SaveLog(*report), false, {}}; },
        std::move(done));
}

bool ReportWriter::Export(std::shared_ptr<const Report> report, ReportFormat format, std::string path,
                          Done done) {
  return Start(
      [report = std::move(report), format, path = std::move(path), write = write_file_] {
        Result result;
        result.outcome.path = path;
        int error = 0;
        switch (LookAtExportTarget(path, error)) {
          case ExportTarget::kWritable:
            result.outcome = write(*report, format, path);
            break;
          case ExportTarget::kNotRegular:
            result.not_regular = true;
            break;
          case ExportTarget::kUnreachable:
            result.outcome = SaveOutcome::SystemError(path, error);
            break;
        }
        return result;
      },
      std::move(done));
}

bool ReportWriter::Start(std::function<Result()> write, Done done) {
  if (Writing()) return false;
  thread_ = std::thread([this, write = std::move(write), done = std::move(done)] {
    Result result;
    try {
      result = write();
    } catch (...) {
      result.error = std::current_exception();
    }
    // This object outlives the thread (its destructor joins it), so the
    // outcome can be posted to it; it is told on this object's thread.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result), done] {
          thread_.join();
          done(result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

ReportFormat ExportFormatOf(const QString& chosen, bool json_filter_chosen) {
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("json")) return ReportFormat::Json;
  if (suffix == QLatin1String("csv")) return ReportFormat::Csv;
  return json_filter_chosen ? ReportFormat::Json : ReportFormat::Csv;
}

QString AskForExportFile(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filters, QString* selected_filter) {
  QFileDialog dialog(parent, caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters.split(QStringLiteral(";;")));
  if (selected_filter != nullptr && !selected_filter->isEmpty()) dialog.selectNameFilter(*selected_filter);
  const QFileInfo start_file(start);
  dialog.setDirectory(start_file.absolutePath());
  dialog.selectFile(start_file.fileName());
  dialog.setDefaultSuffix(SuffixOfFilter(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString& filter) { dialog.setDefaultSuffix(SuffixOfFilter(filter)); });
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return QString();
  if (selected_filter != nullptr) *selected_filter = dialog.selectedNameFilter();
  return files.front();
}

}  // namespace vorlex
