#pragma once

#include <QString>
#include <QStringList>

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
// --help and --version work without a display. An unknown option or a stray argument
// gives the usage on stderr and exit code 2.
CommandLine ParseCommandLine(const QStringList& arguments);
