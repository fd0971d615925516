#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Collects what the program logs while it lives (every category at every level), and
// puts the previous handler back.
class LogCapture {
public:
    LogCapture() {
        lines_.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("quilmaro.*=true"));
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of `category` so far ("quilmaro.settings").
    QStringList Lines(const char* category) const {
        QStringList lines;
        for (const auto& [name, text] : lines_)
            if (name == QLatin1String(category))
                lines << text;
        return lines;
    }
    // How many of them contain `part`.
    qsizetype Count(const char* category, const QString& part) const {
        return Lines(category).filter(part).size();
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        lines_.append({QString::fromLatin1(context.category ? context.category : ""), text});
    }
    static inline QList<std::pair<QString, QString>> lines_;
    QtMessageHandler previous_ = nullptr;
};
