/*
 * A line edit for a dotted four-field address. A validator lets only partial or complete addresses
 * with fields 0 to 255 be typed. SetAddress accepts only a complete address. Address fills blank
 * or missing fields with 0.
 */
#include "shell/IpAddressEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace quellin {

namespace {
// Matches 0 to 255 with no leading zeros: "7", "42", "199", "255" pass, while "256" and "07" do
// not.
const QString OCTET = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
// What may be typed: up to four fields, each blank or 0..255.
const QRegularExpression TYPING(QStringLiteral("^(?:%1?)(?:\\.(?:%1?)){0,3}$").arg(OCTET));
// Needs exactly four fields, unlike the typing pattern, which allows blank and missing ones.
const QRegularExpression COMPLETE(QStringLiteral("^%1(?:\\.%1){3}$").arg(OCTET));
} // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(TYPING, this));
    // 15 characters is the longest complete address, four three-digit fields and three dots.
    setMaxLength(15);
}

// Anything incomplete or invalid, such as "10.0.0", empties the edit instead of being shown.
void CIpAddressEdit::SetAddress(const QString& address) {
    setText(COMPLETE.match(address.trimmed()).hasMatch() ? address.trimmed() : QString());
}

QString CIpAddressEdit::Address() const {
    QStringList fields = text().split(QLatin1Char('.'));
    while (fields.size() < 4) {
        fields.append(QString());
    }
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        numbers.append(QString::number(fields[i].isEmpty() ? 0 : fields[i].toInt()));
    }
    return numbers.join(QLatin1Char('.'));
}

} // namespace quellin
