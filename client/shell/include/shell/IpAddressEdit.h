#pragma once
// An IPv4 address field: four decimal fields of 0..255 separated by dots, read and written
// as dotted text. Blank fields read as 0, as in the platform's address control.

#include <QLineEdit>

namespace quellin {

class CIpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // Shows address; text that is not a dotted IPv4 address shows as an empty field.
    void SetAddress(const QString& address);
    // The four fields as "a.b.c.d".
    QString Address() const;
};

} // namespace quellin
