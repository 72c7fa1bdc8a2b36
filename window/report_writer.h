// ReportWriter: writes the report into a file beside the window, the log on
// its drive or an export the user named, one write at a time on a thread
// of its own, so that a slow or full drive never holds the window. The
// outcome comes back on the window's thread.
#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "analysis/report.h"
#include "output/report_file.h"
#include "output/report_formats.h"

class QWidget;

namespace vorlex {

class ReportWriter : public QObject {
  Q_OBJECT

 public:
  // What a write gave: the outcome, or that the name was refused before
  // anything was written (not a regular file), or what it threw.
  struct Result {
    SaveOutcome outcome;
    bool not_regular = false;
    std::exception_ptr error;
  };
  using Done = std::function<void(const Result&)>;
  // Writes a report into a file, as WriteReportFile does.
  using WriteFile = std::function<SaveOutcome(const Report&, ReportFormat, const std::string&)>;

  // `write_file` writes the exports; WriteReportFile when empty.
  explicit ReportWriter(WriteFile write_file = {}, QObject* parent = nullptr);
  // Waits for the write under way, if any; its outcome is not told.
  ~ReportWriter() override;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Whether a write is under way (until `done` has run).
  bool Writing() const { return thread_.joinable(); }

  // Saves the log of `report` on its drive; `done` runs on this object's
  // thread once the log is on the drive or has failed. False, and nothing
  // done, while another write is under way.
  bool SaveLog(std::shared_ptr<const Report> report, Done done);
  // Writes `report` in `format` into the file at `path`: a regular file
  // or a new one, never a fifo or a device (Result::not_regular), which a
  // writer would block on or feed. False while another write is under way.
  bool Export(std::shared_ptr<const Report> report, ReportFormat format, std::string path, Done done);

 private:
  bool Start(std::function<Result()> write, Done done);

  WriteFile write_file_;
  std::thread thread_;
};

// The format of an export named `chosen`: JSON Lines for .jsonl and
// .json, CSV for .csv, and for any other extension (or none) the filter
// chosen in the dialog's.
ReportFormat ExportFormatOf(const QString& chosen, bool json_filter_chosen);

// Asks where to export, as QFileDialog::getSaveFileName does, in a save
// dialog whose default suffix is the chosen filter's: a name typed without
// an extension gets it inside the dialog, before the dialog asks whether
// to replace the file, so the question is about the file that will be
// written. The name comes back with its extension; "" when cancelled.
QString AskForExportFile(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filters, QString* selected_filter);

}  // namespace vorlex
