#pragma once

#include <QString>

#include <filesystem>

// Starting with the session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/quilmaro.desktop runs the program with --listen at login.
std::filesystem::path AutostartEntryPath();

// `argument` as one argument of a desktop entry's Exec key: quoted where the Desktop
// Entry rules reserve a character, with field-code percents doubled and the key's own
// escapes applied.
QString DesktopExecArgument(const QString& argument);
// The entry's text for the program at `programPath` (absolute).
QString AutostartEntry(const QString& programPath);

// Writes the entry in one step, creating the folder; false (after a line on standard
// error) on failure.
bool WriteAutostartEntry(const QString& programPath,
                         const std::filesystem::path& entry = AutostartEntryPath());
// False (after a line on standard error) when an entry there cannot be removed.
bool RemoveAutostartEntry(const std::filesystem::path& entry = AutostartEntryPath());
