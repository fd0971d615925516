#include "Options.h"

#include "Settings.h"
#include "SettingsFile.h"

#include <QAction>

std::filesystem::path OptionsFilePath() {
    return SettingsFile::ConfigDirectory() / "quilmaro" / "quilmaro.conf";
}

Options::Options(const std::filesystem::path& file)
    : settings_(QString::fromStdString(file.string()), QSettings::IniFormat) {}

bool Options::Flag(const QString& key, bool fallback) const {
    return settings_.value(key, fallback).toBool();
}

void Options::SetFlag(const QString& key, bool on) {
    settings_.setValue(key, on);
    Write();
}

void Options::Write() {
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
        qCWarning(lcSettings).noquote() << "options not saved to" << settings_.fileName();
}

QString Options::Text(const QString& key, const QString& fallback) const {
    return settings_.value(key, fallback).toString();
}

void Options::SetText(const QString& key, const QString& text) {
    settings_.setValue(key, text);
    Write();
}

void BindOptionFlag(QAction& item, Options& options, const QString& key, bool fallback) {
    item.setCheckable(true);
    item.setChecked(options.Flag(key, fallback));
    QObject::connect(&item, &QAction::toggled, &item,
                     [&options, key](bool on) { options.SetFlag(key, on); });
}
