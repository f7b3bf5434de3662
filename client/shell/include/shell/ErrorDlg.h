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

    // Keeps its own copy of text: the dialog may outlive the caller.
    explicit CErrorDlg(const QString& text, QWidget* parent = nullptr);

    // Fills the controls (OnInitDialog) and opens the dialog window-modal; the caller
    // hears the answer through finished(). Never runs an event loop of its own.
    void open() override;
    void OnInitDialog();
    // Adds a further report below the text shown.
    void AppendText(const QString& text);

    QPlainTextEdit* TextControl() const { return m_pText; }

private:
    QString m_Text;
    QPlainTextEdit* m_pText = nullptr;
};

} // namespace quellin
