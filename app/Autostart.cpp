#include "Autostart.h"

#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <system_error>

std::filesystem::path AutostartEntryPath() {
    return SettingsFile::ConfigDirectory() / "autostart" / "quilmaro.desktop";
}

QString DesktopExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    QString quoted;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            quote = true;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString exec = quote ? u'"' + quoted + u'"' : argument;
    exec.replace(u'%', QStringLiteral("%%"));
    // The key's value is a string: its own escapes come on top of the quoting.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    exec.replace(u'\n', QStringLiteral("\\n"));
    exec.replace(u'\t', QStringLiteral("\\t"));
    return exec;
}

QString AutostartEntry(const QString& programPath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quilmaro\n"
                          "Comment=Work the computer with two switches on a stereo microphone input\n"
                          "Comment[ca]=Fer anar l'ordinador amb dos interruptors a una entrada de micròfon estèreo\n"
                          "Comment[es]=Manejar el ordenador con dos pulsadores en una entrada de micrófono estéreo\n"
                          "Exec=%1 --listen\n"
                          "Icon=quilmaro\n"
                          "Terminal=false\n")
        .arg(DesktopExecArgument(programPath));
}

bool WriteAutostartEntry(const QString& programPath, const std::filesystem::path& entry) {
    const QString path = QString::fromStdString(entry.string());
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(AutostartEntry(programPath).toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "quilmaro: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool RemoveAutostartEntry(const std::filesystem::path& entry) {
    std::error_code error;
    std::filesystem::remove(entry, error);
    if (error) {
        std::fprintf(stderr, "quilmaro: cannot remove %s: %s\n", entry.string().c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}
