#pragma once
// The TCP/IP error report (template 177, "TCP/IP Error"): shows the caller's text.

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace quellin {

class CErrorDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_ERRORTEXT = 1048, IDOK_BUTTON = 1 };

    // Keeps a reference to text: the caller's string must outlive the dialog.
    explicit CErrorDlg(const QString& text, QWidget* parent = nullptr);

    int DoModal();
    int exec() override;
    void OnInitDialog();

    QPlainTextEdit* TextControl() const { return m_pText; }

private:
    const QString& m_Text;
    QPlainTextEdit* m_pText = nullptr;
};

} // namespace quellin
