#pragma once
// The connect/register dialog (template 135, "Connect/Register").

#include <QDialog>
#include <QHash>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QPushButton;

namespace quellin {

class CIpAddressEdit;

class CConnectDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IDC_IPADDRESS = 1060,
        IDC_CONNECT = 1020,
        IDC_REGISTER = 1021,
        IDC_INFO = 1023,
        IDC_USERNAME = 1016,
        IDC_PASSWORD = 1017,
        IDC_PASSWORD2_LABEL = 1022,
        IDC_PASSWORD2 = 1019,
        IDC_REMEMBER = 1018,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };
    enum Mode { MODE_CONNECT = 0, MODE_REGISTER = 1 };

    static constexpr int USERNAME_MAX = 14;
    static constexpr int PASSWORD_MAX = 11;
    static constexpr int FIELD_MIN = 4;

    explicit CConnectDlg(QWidget* parent = nullptr);

    // Fields: the caller sets user name, password, server address and remember password
    // before running the dialog, and reads them (and the mode) after OK.
    QString m_UserName;
    QString m_Password;
    QString m_Password2;
    QString m_InfoText;
    QString m_ServerAddress;
    int m_Mode = MODE_CONNECT;
    bool m_RemPswd = false;

    // Fills the controls (OnInitDialog) and opens the dialog window-modal; the caller
    // hears the answer through finished(). Never runs an event loop of its own.
    void open() override;
    // Fills the controls from the fields; open() runs it. Tests call it before show().
    void OnInitDialog();

    QWidget* GetDlgItem(int id) const { return m_Controls.value(id); }

protected:
    void accept() override; // the OK checks

private:
    void BuildControls();
    void ApplyMode(int mode);
    void FieldsToControls();
    void ControlsToFields();
    void RefuseField(const QString& message, QLineEdit* edit);

    QHash<int, QWidget*> m_Controls;
    CIpAddressEdit* m_pAddress = nullptr;
    QRadioButton* m_pConnect = nullptr;
    QRadioButton* m_pRegister = nullptr;
    QLabel* m_pInfo = nullptr;
    QLineEdit* m_pUserName = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLabel* m_pPassword2Label = nullptr;
    QLineEdit* m_pPassword2 = nullptr;
    QCheckBox* m_pRemember = nullptr;
};

} // namespace quellin
