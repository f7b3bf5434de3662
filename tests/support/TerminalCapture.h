// What a test program prints to its terminal and what it logs, captured for a while, for the
// tests that check which messages a user sees.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quellin::test {

// Everything this process and its children write to standard error, from construction to
// Take(), goes to the file instead.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const QString& path) : m_Path(path) {
        std::fflush(stderr);
        m_Saved = ::dup(2);
        const int file =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StandardErrorCapture() { Restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    QByteArray Take() {
        Restore();
        QFile file(m_Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private:
    void Restore() {
        if (m_Saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_Saved, 2);
        ::close(m_Saved);
        m_Saved = -1;
    }

    QString m_Path;
    int m_Saved = -1;
};

// The log messages of this process as "category: text", with the given logging rules on
// top of the defaults. One at a time.
class LogCapture {
public:
    explicit LogCapture(const QString& rules) {
        Lines().clear();
        QLoggingCategory::setFilterRules(rules);
        m_Previous = qInstallMessageHandler(Record);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_Previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList Messages() const { return Lines(); }

private:
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    static void Record(QtMsgType, const QMessageLogContext& context, const QString& text) {
        Lines().append(QString::fromLatin1(context.category) + QStringLiteral(": ") + text);
    }

    QtMessageHandler m_Previous = nullptr;
};

} // namespace quellin::test
