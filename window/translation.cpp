#include "window/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vorlex {
namespace {

// The catalogues are compiled into the program under this prefix, one a
// language: vorlex_en.qm, ...
constexpr char kCataloguePrefix[] = ":/i18n/vorlex_";
// What every language without a catalogue of its own reads.
constexpr char kFallback[] = "en";

bool IsSourceLanguage(const QString& language) {
  return language == QLatin1String("C") || language == QLatin1String("POSIX") ||
         language == QLatin1String("ja") || language.startsWith(QLatin1String("ja-")) ||
         language.startsWith(QLatin1String("ja_"));
}

bool CatalogueShips(const QString& name) {
  return QFile::exists(QLatin1String(kCataloguePrefix) + name + QLatin1String(".qm"));
}

}  // namespace

QString CatalogueFor(const QStringList& ui_languages) {
  for (QString language : ui_languages) {
    if (IsSourceLanguage(language)) return QString();
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (CatalogueShips(language)) return language;
  }
  return QLatin1String(kFallback);
}

QString InstallWindowTranslation() {
  const QStringList languages = QLocale::system().uiLanguages();
  const QString catalogue = CatalogueFor(languages);
  auto* app = QCoreApplication::instance();
  if (!catalogue.isEmpty()) {
    auto* translator = new QTranslator(app);
    if (translator->load(QLatin1String(kCataloguePrefix) + catalogue + QLatin1String(".qm"))) {
      QCoreApplication::installTranslator(translator);
    }
  }
  // Qt's own texts (the buttons of message boxes and dialogs) in the
  // window's language, where the system has them: Japanese wherever the
  // window shows its Japanese source, C and POSIX included, so that no
  // dialog mixes two languages.
  const QString qt_language = catalogue.isEmpty() ? QStringLiteral("ja") : catalogue;
  auto* qt = new QTranslator(app);
  if (qt->load(QLatin1String("qtbase_") + qt_language,
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  }
  return catalogue;
}

}  // namespace vorlex
