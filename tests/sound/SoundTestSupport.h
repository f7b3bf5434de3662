#pragma once
// Selecting the audio library's driver for a test program. It must happen before the first
// call into the library, which reads its configuration once.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace quellin::test {

// Points the library at a configuration file of ours (so that no user or system file can
// change the driver) and selects the driver by name.
inline bool SelectAudioDriver(const QString& configPath, const QByteArray& configText,
                              const QByteArray& driver) {
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configText) != configText.size())
        return false;
    config.close();
    qputenv("ALSOFT_CONF", QFile::encodeName(configPath));
    qputenv("ALSOFT_DRIVERS", driver);
    return true;
}

} // namespace quellin::test
