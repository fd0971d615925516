#pragma once

#include "Languages.h"
#include "SettingsFile.h"

#include <QLoggingCategory>
#include <QStringList>

#include <filesystem>

class TFormPrincipal;

// The user's choices, kept in the settings file between runs and in the main window's
// controls while the program runs.

// Reads the five keys ("CLIC ESQUERRA", "CLIC DRET", "Llengua", "Intercanviar clicks",
// "Minimitzar al activar") and applies each to `form` in that order. Requires the
// window in its creation state with the Catalan texts applied. Any content, a missing or
// unreadable file, gives what could be read and the defaults for the rest.
void LoadSettings(TFormPrincipal& form,
                  const std::filesystem::path& file = SettingsFile::SettingsFilePath());

// Writes the five keys from `form`'s controls ("Llengua", "Intercanviar clicks",
// "Minimitzar al activar", "CLIC ESQUERRA", "CLIC DRET") in one step, creating the
// directory when missing and keeping everything else in the file. On failure the old
// file stays, one line goes to the log, and false is returned.
bool SaveSettings(const TFormPrincipal& form,
                  const std::filesystem::path& file = SettingsFile::SettingsFilePath());

// The interface language a first start takes from the user's preferred languages
// (QLocale::uiLanguages order): the first of Catalan, Castilian or English, else Catalan.
Language LanguageOfLocale(const QStringList& uiLanguages);
// Applies the system's language to `form`, as choosing it in the Language menu does.
void ApplySystemLanguage(TFormPrincipal& form);

// The log of the settings and options files: warnings shown, debug on request
// (QT_LOGGING_RULES="quilmaro.settings.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
// Sends the settings writer's failures to that log.
void InstallSettingsLog();
