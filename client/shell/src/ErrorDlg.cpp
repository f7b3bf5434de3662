#include "shell/ErrorDlg.h"

#include "shell/DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace quellin {

CErrorDlg::CErrorDlg(const QString& text, QWidget* parent) : QDialog(parent), m_Text(text) {
    setWindowTitle(QStringLiteral("TCP/IP Error"));
    setFont(DialogFont());
    m_pText = new QPlainTextEdit(this);
    m_pText->setGeometry(DluRect(7, 7, 198, 129));
    m_pText->setReadOnly(true);
    m_pText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(155, 146, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CErrorDlg::accept);
    setFixedSize(DluToPixelsX(212), DluToPixelsY(167));
}

void CErrorDlg::open() {
    OnInitDialog();
    QDialog::open();
}

void CErrorDlg::OnInitDialog() {
    // The log's lines end in CR LF; the edit wants plain line feeds.
    QString shown = m_Text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pText->setPlainText(shown);
}

void CErrorDlg::AppendText(const QString& text) {
    // One report box gathers what a run of failures says, up to a bounded length.
    constexpr qsizetype kKeep = 16 * 1024;
    m_Text += text;
    if (m_Text.size() > kKeep) {
        m_Text = m_Text.right(kKeep);
    }
    OnInitDialog();
}

} // namespace quellin
