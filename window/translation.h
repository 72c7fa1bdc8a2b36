// The window's language. Its texts are written in Japanese, which C, POSIX
// and Japanese locales show as they are; every other locale gets the
// catalogue of its own language where one ships, else English.
#pragma once

#include <QString>
#include <QStringList>

namespace vorlex {

// The catalogue for a list of languages in order of preference, as
// QLocale::uiLanguages() gives them ("de-DE", "de", ...; "C"): "" for the
// Japanese source, else the name of a shipped catalogue ("en").
QString CatalogueFor(const QStringList& ui_languages);

// Installs the catalogue for the languages the environment asks for
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as Qt reads them), and Qt's own
// texts in the same language where they are installed. Call once, after the
// application object is made. Returns the catalogue chosen ("" for the
// source).
QString InstallWindowTranslation();

}  // namespace vorlex
