#pragma once

#include <QSettings>
#include <QString>

#include <filesystem>

class QAction;

// The choices the original program did not have, kept apart from its settings file so
// that file stays interchangeable: $XDG_CONFIG_HOME/quilmaro/quilmaro.conf, an INI file
// whose keys live in its [General] group. Every change is written at once.
std::filesystem::path OptionsFilePath();

class Options {
public:
    explicit Options(const std::filesystem::path& file = OptionsFilePath());

    bool Flag(const QString& key, bool fallback = false) const;
    void SetFlag(const QString& key, bool on);
    QString Text(const QString& key, const QString& fallback = {}) const;
    void SetText(const QString& key, const QString& text);

private:
    void Write(); // at once; a failure goes to the log

    mutable QSettings settings_;
};

// Makes `item` checkable, checks it as the file says, and writes every toggle back.
// `options` must outlive `item`.
void BindOptionFlag(QAction& item, Options& options, const QString& key, bool fallback = false);
