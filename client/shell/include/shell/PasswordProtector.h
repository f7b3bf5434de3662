#pragma once
// Protects the remembered password so that only the same user on the same machine can read
// it back: AES-256-GCM under a key derived from a random per-user key file (mode 0600) and
// the machine's id. The stored form is base64 of nonce + ciphertext + tag.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quellin {

class CPasswordProtector {
public:
    // The key file in the user's data folder and the system's machine id.
    CPasswordProtector();
    CPasswordProtector(const QString& keyFile, const QStringList& machineIdFiles);

    // Returns the stored form, or an empty string when the text cannot be protected (the
    // caller then stores nothing rather than the clear text). An empty text stays empty.
    QString Protect(const QString& plain) const;
    // Returns the clear text, or an empty string on any failure.
    QString Unprotect(const QString& stored) const;

    QString KeyFile() const { return m_KeyFile; }
    static QString DefaultKeyFile();

private:
    bool DeriveKey(bool createKeyFile, QByteArray& key) const;
    bool ReadMachineId(QByteArray& id) const;

    QString m_KeyFile;
    QStringList m_MachineIdFiles;
};

} // namespace quellin
