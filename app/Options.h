#pragma once

#include "SwitchOptions.h" // IsTrueOptionValue, which the switches' options share

#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class QAction;

// The choices the original program did not have, kept apart from its settings file so
// that file stays interchangeable: $XDG_CONFIG_HOME/quilmaro/quilmaro.conf, an INI file
// whose keys live in its [General] group. Every change is written at once, by the
// settings file's own reader and writer: comments, other keys and the file's encoding
// stay as the person left them.
std::filesystem::path OptionsFilePath();

// A larger options file is not read (nobody writes one by hand; reading it would delay
// the window and take the memory): the defaults hold and it is never overwritten.
inline constexpr std::uintmax_t MaxOptionsFileBytes = 1u << 20;

class Options {
public:
    explicit Options(const std::filesystem::path& file = OptionsFilePath());

    // A key present with any other value than the true ones is off (and logged once).
    bool Flag(const QString& key, bool fallback = false) const;
    void SetFlag(const QString& key, bool on);
    QString Text(const QString& key, const QString& fallback = {}) const;
    void SetText(const QString& key, const QString& text);

private:
    void Set(const QString& key, const std::string& value); // at once; failures logged

    std::filesystem::path file_;
    std::string content_;  // the file's text as read, with this run's changes
    bool writable_ = true; // false for a file too large or unreadable: left alone
};

// Makes `item` checkable, checks it as the file says, and writes every toggle back.
// `options` must outlive `item`.
void BindOptionFlag(QAction& item, Options& options, const QString& key, bool fallback = false);
