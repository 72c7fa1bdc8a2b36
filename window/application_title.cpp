/*
 * Derives the title from the program file's name: "/opt/tool/scanner.bin" gives "scanner.bin", cut
 * to "scanner", then "Scanner"; an empty name stays empty.
 */
#include "window/application_title.h"

#include <QCoreApplication>

namespace vorlex {

QString ApplicationTitleOf(const QString& program_path) {
  QString name = program_path.mid(program_path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle() { return ApplicationTitleOf(QCoreApplication::applicationFilePath()); }

}  // namespace vorlex
