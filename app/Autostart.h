#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

// Starting with the session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/quilmaro.desktop runs the program with --listen at login.
// The entry may have been written or edited by someone (a caregiver's environment
// variables, comments): the program changes only what it owns in it (the program and
// its --listen in Exec, Hidden, X-GNOME-Autostart-enabled) and never deletes an entry
// that is not its own.
std::filesystem::path AutostartEntryPath();

// `argument` as one argument of a desktop entry's Exec key: quoted where the Desktop
// Entry rules reserve a character, with field-code percents doubled and the key's own
// escapes applied.
QString DesktopExecArgument(const QString& argument);
// The arguments an Exec value (as it stands in the file) runs, field codes dropped;
// nothing when its quoting is broken.
std::optional<QStringList> DesktopExecArguments(const QString& exec);
// The entry's text for the program at `programPath`.
QString AutostartEntry(const QString& programPath);

// How the program is named in a new entry: its own absolute path, or its name alone when
// the path holds a '%' (which desktops refuse even when written as the rules say) and the
// name finds it on PATH; nothing when neither works.
std::optional<QString> AutostartProgram(const QString& programPath);

// Whether the desktop will start the program at login, and when not, why (empty when
// there is simply no entry).
struct AutostartState {
    bool on = false;
    QString reason;
};
AutostartState ReadAutostartState(const std::filesystem::path& entry = AutostartEntryPath());

// Makes the entry start the program at `programPath` (absolute) with --listen: a new entry
// is written whole; an existing one of the program's gets only what it owns changed.
// False (after a line in the log saying why) on failure.
bool EnableAutostart(const QString& programPath,
                     const std::filesystem::path& entry = AutostartEntryPath());
// Stops the entry from starting the program: the program's own untouched entry is
// removed; one someone has edited is kept and hidden; another program's is left alone.
// False (after a line in the log) on failure.
bool DisableAutostart(const std::filesystem::path& entry = AutostartEntryPath());
