/*
 * Builds the Player Info dialog: five caption and value label pairs placed in dialog units, and an
 * OK button that accepts. Callers set the public fields, then open() fills the value labels from
 * them before showing the dialog.
 */
#include "PlyrInfoDlg.h"

#include "shell/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

namespace quellin {

CPlyrInfoDlg::CPlyrInfoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Player Info"));
    setFont(DialogFont());
    struct Row {
        const char* caption;
        int id;
    };
    const Row rows[] = {{"Name:", IDC_NAME},
                        {"Rating:", IDC_RATING},
                        {"Games Played:", IDC_PLAYED},
                        {"Games Won:", IDC_WON},
                        {"Games Lost:", IDC_LOST}};
    // Rows sit at 14, 26, 38, 50 and 62 dialog units, above the OK button at 82.
    int y = 14;
    for (const Row& row : rows) {
        auto* caption = new QLabel(QString::fromLatin1(row.caption), this);
        caption->setGeometry(DluRect(7, y, 52, 8));
        auto* value = new QLabel(this);
        value->setGeometry(DluRect(62, y, 94, 8));
        // Only the value labels are stored by id, so OnInitDialog can safely treat each of them as
        // a QLabel.
        m_Controls.insert(row.id, value);
        y += 12;
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(106, 82, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CPlyrInfoDlg::accept);
    m_Controls.insert(IDOK_BUTTON, ok);
    setFixedSize(DluToPixelsX(163), DluToPixelsY(103));
}

void CPlyrInfoDlg::open() {
    OnInitDialog();
    QDialog::open();
}

void CPlyrInfoDlg::OnInitDialog() {
    // Overwrites any caller's value: 7 won and 3 lost show 10 played.
    m_Played = m_Won + m_Lost;
    static_cast<QLabel*>(m_Controls[IDC_NAME])->setText(m_Name);
    static_cast<QLabel*>(m_Controls[IDC_RATING])->setText(QString::number(m_Rating));
    static_cast<QLabel*>(m_Controls[IDC_PLAYED])->setText(QString::number(m_Played));
    static_cast<QLabel*>(m_Controls[IDC_WON])->setText(QString::number(m_Won));
    static_cast<QLabel*>(m_Controls[IDC_LOST])->setText(QString::number(m_Lost));
}

} // namespace quellin
