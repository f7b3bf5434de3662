/*
 * The connect or register dialog. It takes a server address, user name, password and, when
 * registering, a repeated password. Public fields are copied into the controls by OnInitDialog
 * when open is called. accept copies them back, checks them, and closes only when every check
 * passes; on a bad field it shows an error box and focuses that edit, leaving the dialog open.
 * ApplyMode switches between the two modes. It enables the repeat field only for registering and
 * the remember box only for connecting.
 */
#include "shell/ConnectDlg.h"

#include "MessageBox.h"
#include "shell/DialogUnits.h"
#include "shell/IpAddressEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace quellin {

namespace {
// The two info texts are swapped in by ApplyMode as the mode changes.
const QString LOGIN_INFO = QStringLiteral("Enter existing player login details.");
const QString REGISTER_INFO =
    QStringLiteral("Register new player. For security do not re-use passwords!");
const QString BAD_FIELD = QStringLiteral("Bad Field");

} // namespace

// The controls are built before setFixedSize, and the fixed size keeps their dialog-unit positions
// valid.
CConnectDlg::CConnectDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Connect/Register"));
    setFont(DialogFont());
    BuildControls();
    setFixedSize(DluToPixelsX(143), DluToPixelsY(258));
}

void CConnectDlg::BuildControls() {
    PlaceDlu(new QGroupBox(QStringLiteral("Game Server IP Address"), this), 8, 6, 127, 57);
    m_pAddress = PlaceDlu(new CIpAddressEdit(this), 17, 21, 109, 13);
    auto* note = PlaceDlu(
        new QLabel(
            QStringLiteral("Note: Login details do not persist across different game servers."),
            this),
        17, 39, 109, 17);
    note->setWordWrap(true);
    PlaceDlu(new QGroupBox(QStringLiteral("Login Details"), this), 8, 67, 127, 160);
    m_pConnect = PlaceDlu(new QRadioButton(QStringLiteral("Connect"), this), 17, 82, 40, 8);
    m_pRegister = PlaceDlu(new QRadioButton(QStringLiteral("Register"), this), 73, 82, 41, 8);
    // Both radio buttons share one exclusive group, so checking one unchecks the other.
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_pConnect, MODE_CONNECT);
    modes->addButton(m_pRegister, MODE_REGISTER);
    m_pInfo = PlaceDlu(new QLabel(this), 17, 97, 109, 26);
    m_pInfo->setWordWrap(true);
    PlaceDlu(new QLabel(QStringLiteral("User Name:"), this), 17, 128, 44, 8);
    m_pUserName = PlaceDlu(new QLineEdit(this), 17, 138, 97, 12);
    PlaceDlu(new QLabel(QStringLiteral("Password:"), this), 17, 155, 43, 8);
    m_pPassword = PlaceDlu(new QLineEdit(this), 17, 165, 62, 12);
    m_pPassword2Label =
        PlaceDlu(new QLabel(QStringLiteral("Repeat Password:"), this), 17, 182, 70, 8);
    m_pPassword2 = PlaceDlu(new QLineEdit(this), 17, 192, 62, 12);
    m_pRemember =
        PlaceDlu(new QCheckBox(QStringLiteral("Remember Password"), this), 17, 210, 89, 11);
    auto* ok = PlaceDlu(new QPushButton(QStringLiteral("OK"), this), 8, 237, 50, 14);
    auto* cancel = PlaceDlu(new QPushButton(QStringLiteral("Cancel"), this), 85, 237, 50, 14);

    // These limits cap typing; FieldsToControls also cuts preset values to the same lengths.
    m_pUserName->setMaxLength(USERNAME_MAX);
    m_pPassword->setMaxLength(PASSWORD_MAX);
    m_pPassword2->setMaxLength(PASSWORD_MAX);
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pPassword2->setEchoMode(QLineEdit::Password);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CConnectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CConnectDlg::reject);
    connect(m_pConnect, &QRadioButton::clicked, this, [this] { ApplyMode(MODE_CONNECT); });
    connect(m_pRegister, &QRadioButton::clicked, this, [this] { ApplyMode(MODE_REGISTER); });

    // Maps each control id to its widget, so code can find a control by id.
    m_Controls = {{IDC_IPADDRESS, m_pAddress},
                  {IDC_CONNECT, m_pConnect},
                  {IDC_REGISTER, m_pRegister},
                  {IDC_INFO, m_pInfo},
                  {IDC_USERNAME, m_pUserName},
                  {IDC_PASSWORD, m_pPassword},
                  {IDC_PASSWORD2_LABEL, m_pPassword2Label},
                  {IDC_PASSWORD2, m_pPassword2},
                  {IDC_REMEMBER, m_pRemember},
                  {IDOK_BUTTON, ok},
                  {IDCANCEL_BUTTON, cancel}};
    // Tab goes from the address straight to the Connect radio button.
    setTabOrder(m_pAddress, m_pConnect);
}

// The controls are filled before the window opens, so the first paint already shows the fields.
void CConnectDlg::open() {
    OnInitDialog();
    QDialog::open();
}

void CConnectDlg::OnInitDialog() {
    FieldsToControls();
    // ApplyMode runs after FieldsToControls and replaces the info text it set with the one for the
    // current mode.
    ApplyMode(m_Mode);
    m_pAddress->SetAddress(m_ServerAddress);
    m_pUserName->setFocus();
    m_pUserName->selectAll();
}

void CConnectDlg::ApplyMode(int mode) {
    const bool registering = mode == MODE_REGISTER;
    // Any mode value other than MODE_REGISTER is treated as connect.
    m_Mode = registering ? MODE_REGISTER : MODE_CONNECT;
    m_pPassword2->setEnabled(registering);
    m_pPassword2Label->setEnabled(registering);
    m_pRemember->setEnabled(!registering);
    m_InfoText = registering ? REGISTER_INFO : LOGIN_INFO;
    m_pInfo->setText(m_InfoText);
}

// A preset user name longer than USERNAME_MAX is cut to that length here.
void CConnectDlg::FieldsToControls() {
    m_pUserName->setText(m_UserName.left(USERNAME_MAX));
    m_pPassword->setText(m_Password.left(PASSWORD_MAX));
    m_pPassword2->setText(m_Password2.left(PASSWORD_MAX));
    m_pInfo->setText(m_InfoText);
    m_pConnect->setChecked(m_Mode == MODE_CONNECT);
    m_pRegister->setChecked(m_Mode == MODE_REGISTER);
    m_pRemember->setChecked(m_RemPswd);
}

// Text is taken as typed; the mode comes from the Register button alone, so connect is the result
// whenever Register is unchecked.
void CConnectDlg::ControlsToFields() {
    m_UserName = m_pUserName->text();
    m_Password = m_pPassword->text();
    m_Password2 = m_pPassword2->text();
    m_Mode = m_pRegister->isChecked() ? MODE_REGISTER : MODE_CONNECT;
    m_RemPswd = m_pRemember->isChecked();
    m_ServerAddress = m_pAddress->Address();
}

// The message box comes first, then the offending edit gets focus with its text selected for
// retyping.
void CConnectDlg::RefuseField(const QString& message, QLineEdit* edit) {
    ShowMessageBox(this, message, BAD_FIELD, QMessageBox::Critical);
    edit->setFocus();
    edit->selectAll();
}

// Checks run in order: user name length, password length, then the repeat password when
// registering. The first failure stops the accept.
void CConnectDlg::accept() {
    ControlsToFields();
    // The two password entries are compared without regard to letter case.
    m_Password = m_Password.toLower();
    m_Password2 = m_Password2.toLower();

    // An empty name and a short name get different messages; a name of FIELD_MIN characters
    // passes.
    if (m_UserName.size() < FIELD_MIN) {
        RefuseField(
            m_UserName.isEmpty()
                ? QStringLiteral("Please enter username")
                : QStringLiteral("Username must contain %1 or more characters").arg(FIELD_MIN),
            m_pUserName);
        return;
    }
    if (m_Password.size() < FIELD_MIN) {
        // When registering, the repeat field is cleared and pushed back to the controls, so both
        // passwords are typed again.
        if (m_Mode == MODE_REGISTER) {
            m_Password2.clear();
            FieldsToControls();
        }
        RefuseField(
            m_Password.isEmpty()
                ? QStringLiteral("Please enter password")
                : QStringLiteral("Password must contain %1 or more characters").arg(FIELD_MIN),
            m_pPassword);
        return;
    }
    // Because both were lowercased, "Secret" and "secret" count as a match; the repeat field is
    // checked only when registering.
    if (m_Mode == MODE_REGISTER && m_Password2 != m_Password) {
        RefuseField(m_Password2.isEmpty()
                        ? QStringLiteral("Please repeat your password")
                        : QStringLiteral("Repeat Password does not match Password"),
                    m_pPassword2);
        return;
    }
    // Hand back the entries exactly as typed.
    ControlsToFields();
    // Closes the dialog only after every check has passed, and the fields then hold the typed
    // case.
    QDialog::accept();
}

} // namespace quellin
