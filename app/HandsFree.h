#pragma once

#include "Languages.h"

#include <QStringList>

class Options;
class TFormPrincipal;

// What lets a person with two switches only use the program from login on, without
// help: the pause gesture and start-with-the-session items of Options, and the tray icon.
// `options` and `form` must outlive each other's use here (both live as long as the
// program).
void AddHandsFree(TFormPrincipal& form, Options& options);

// The interface language a first start takes from the user's preferred languages
// (QLocale::uiLanguages order): the first of Catalan, Castilian or English, else Catalan.
Language LanguageOfLocale(const QStringList& uiLanguages);
// Applies the system's language to `form`, as choosing it in the Language menu does.
void ApplySystemLanguage(TFormPrincipal& form);
