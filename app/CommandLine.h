#pragma once

#include "Languages.h"

#include <QString>
#include <QStringList>

#include <filesystem>

// What the command line asks for: `quilmaro [--listen] [--help] [--version]`.
struct CommandLine {
    enum class Outcome {
        Start, // start the program (or hand over to the running one)
        Exit,  // print `out` to stdout and `error` to stderr, then end with `exitCode`
    };
    Outcome outcome = Outcome::Start;
    bool listen = false; // start listening once start-up ends
    int exitCode = 0;
    QString out;
    QString error;
};

// Parses `arguments` (the program's name first). Needs no application object, so that
// --help and --version work without a display. Qt's own options (-platform, -display,
// -session <id> as a restored X session passes it, ...) are left to the application
// object. An unknown option or a stray argument gives the usage on stderr and exit
// code 2. The help speaks `language`.
CommandLine ParseCommandLine(const QStringList& arguments, Language language = Language::English);

// The language the program speaks before its window exists: the settings file's, else
// the system's, as a first start takes it.
Language StartupLanguage(const std::filesystem::path& settingsFile);
// The language of --help: the settings file's, else the system's where the program speaks
// it, else English.
Language HelpLanguage(const std::filesystem::path& settingsFile);
// What is said, on standard error, when there is no display to open the window on.
QString NoDisplayText(Language language);
