// The three dialogs driven through their real widgets: typing, clicking, and reading the
// message a box would show through the capturable message function.

#include "MessageBox.h"
#include "shell/ConnectDlg.h"
#include "shell/ErrorDlg.h"
#include "shell/IpAddressEdit.h"
#include "shell/SettingsDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>
#include <memory>

using namespace quellin;

namespace {
// Looks up a control by its id on either dialog type, trying each cast in turn, then casts it to
// the requested class. The result is null if the dialog is of neither type or the control is not a
// T.
template <typename T> T* Item(const QDialog& dialog, int id) {
    QWidget* widget = nullptr;
    if (auto* connect = qobject_cast<const CConnectDlg*>(&dialog)) {
        widget = connect->GetDlgItem(id);
    } else if (auto* settings = qobject_cast<const CSettingsDlg*>(&dialog)) {
        widget = settings->GetDlgItem(id);
    }
    return qobject_cast<T*>(widget);
}

// Clears the edit first, so the typed text replaces whatever OnInitDialog put there. keyClicks
// sends real key events, so the edit's validators and length limits act as they would for a user;
// the limit and address tests depend on that.
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}
} // namespace

// Each slot builds its own dialog on the stack, so no state carries from one test to the next.
// Each _data slot feeds rows to the slot of the same name without the suffix.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void connectOpensInLoginMode();
    void connectModeSwitch();
    void connectEntryLimits();
    void connectOkChecks_data();
    void connectOkChecks();
    void connectAddressField_data();
    void connectAddressField();
    void settingsDialog_data();
    void settingsDialog();
    void settingsCancelKeepsFields();
    void errorDialogShowsCallersText();
};

// Checks the defaults the constructor sets before OnInitDialog, then that OnInitDialog copies the
// public members into the controls. Login mode is checked, the repeat-password edit and its label
// are disabled, and the remember box is enabled and follows m_RemPswd. The user name edit has the
// focus with its text fully selected.
void DialogsTest::connectOpensInLoginMode() {
    CConnectDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Connect/Register"));
    QCOMPARE(dialog.m_Mode, 0);
    QCOMPARE(dialog.m_RemPswd, false);
    dialog.m_UserName = "henry";
    dialog.m_RemPswd = true;
    dialog.m_ServerAddress = "10.0.0.1";
    // Called by hand before show(). The members must be set before this call, because it fills the
    // controls from them.
    dialog.OnInitDialog();
    dialog.show();
    QVERIFY(Item<QRadioButton>(dialog, CConnectDlg::IDC_CONNECT)->isChecked());
    QVERIFY(!Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD2)->isEnabled());
    QVERIFY(!Item<QLabel>(dialog, CConnectDlg::IDC_PASSWORD2_LABEL)->isEnabled());
    QVERIFY(Item<QCheckBox>(dialog, CConnectDlg::IDC_REMEMBER)->isEnabled());
    QVERIFY(Item<QCheckBox>(dialog, CConnectDlg::IDC_REMEMBER)->isChecked());
    QCOMPARE(Item<QLabel>(dialog, CConnectDlg::IDC_INFO)->text(),
             QString("Enter existing player login details."));
    auto* user = Item<QLineEdit>(dialog, CConnectDlg::IDC_USERNAME);
    QCOMPARE(dialog.focusWidget(), user);
    QCOMPARE(user->selectedText(), QString("henry"));
    QCOMPARE(Item<CIpAddressEdit>(dialog, CConnectDlg::IDC_IPADDRESS)->Address(),
             QString("10.0.0.1"));
}

// Clicking the register radio enables the repeat password and its label, disables the remember box
// and changes the info text. Clicking connect again must undo all three.
void DialogsTest::connectModeSwitch() {
    CConnectDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    auto* password2 = Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD2);
    auto* remember = Item<QCheckBox>(dialog, CConnectDlg::IDC_REMEMBER);
    auto* info = Item<QLabel>(dialog, CConnectDlg::IDC_INFO);
    QTest::mouseClick(Item<QRadioButton>(dialog, CConnectDlg::IDC_REGISTER), Qt::LeftButton);
    QVERIFY(password2->isEnabled());
    QVERIFY(Item<QLabel>(dialog, CConnectDlg::IDC_PASSWORD2_LABEL)->isEnabled());
    QVERIFY(!remember->isEnabled());
    QCOMPARE(info->text(), QString("Register new player. For security do not re-use passwords!"));
    QTest::mouseClick(Item<QRadioButton>(dialog, CConnectDlg::IDC_CONNECT), Qt::LeftButton);
    QVERIFY(!password2->isEnabled());
    QVERIFY(remember->isEnabled());
    QCOMPARE(info->text(), QString("Enter existing player login details."));
}

// Register mode is chosen first so that the repeat edit is enabled and accepts keys. Typing 26
// letters leaves 14 in the user name and 11 in each password edit; the password, for example,
// keeps "abcdefghijk".
void DialogsTest::connectEntryLimits() {
    CConnectDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    QTest::mouseClick(Item<QRadioButton>(dialog, CConnectDlg::IDC_REGISTER), Qt::LeftButton);
    const QString typed = "abcdefghijklmnopqrstuvwxyz";
    const struct {
        int id;
        int limit;
    } edits[] = {{CConnectDlg::IDC_USERNAME, 14},
                 {CConnectDlg::IDC_PASSWORD, 11},
                 {CConnectDlg::IDC_PASSWORD2, 11}};
    for (const auto& edit : edits) {
        auto* control = Item<QLineEdit>(dialog, edit.id);
        TypeInto(control, typed);
        QCOMPARE(control->text(), typed.left(edit.limit));
    }
}

// Each row gives the mode, the three typed texts and the expected message, where empty means OK
// accepts. It also gives the id of the control that should hold the focus after a refusal (0 when
// accepted) and both password edits' contents after OK, because some refusals rewrite them.
void DialogsTest::connectOkChecks_data() {
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("focusId");
    QTest::addColumn<QString>("passwordShown"); // the password edit afterwards
    QTest::addColumn<QString>("repeatShown");

    const int user = CConnectDlg::IDC_USERNAME;
    const int pass = CConnectDlg::IDC_PASSWORD;
    const int pass2 = CConnectDlg::IDC_PASSWORD2;
    // The checks run in the order user name, password, repeat, and the first failure stops them.
    // So a row with an empty user name still leaves the password as typed.
    QTest::newRow("no user name") << false << ""
                                  << "Secret"
                                  << ""
                                  << "Please enter username" << user << "Secret"
                                  << "";
    QTest::newRow("three-letter user name")
        << false << "abc"
        << "Secret"
        << ""
        << "Username must contain 4 or more characters" << user << "Secret"
        << "";
    QTest::newRow("no password") << false << "ivan"
                                 << ""
                                 << ""
                                 << "Please enter password" << pass << ""
                                 << "";
    QTest::newRow("short password, log-in")
        << false << "ivan"
        << "AbC"
        << ""
        << "Password must contain 4 or more characters" << pass << "AbC"
        << "";
    // In register mode a too-short password is expected to come back lower-cased ("AbC" becomes
    // "abc") with the repeat emptied. In login mode the same input is left as typed.
    QTest::newRow("short password, register: lowered, repeat emptied")
        << true << "ivan"
        << "AbC"
        << "AbC"
        << "Password must contain 4 or more characters" << pass << "abc"
        << "";
    QTest::newRow("no repeat") << true << "ivan"
                               << "Secret"
                               << ""
                               << "Please repeat your password" << pass2 << "Secret"
                               << "";
    QTest::newRow("repeat differs")
        << true << "ivan"
        << "Secret"
        << "Secrez"
        << "Repeat Password does not match Password" << pass2 << "Secret"
        << "Secrez";
    // The repeat is compared with the password regardless of case, so "SeCrEt" and "secret" are
    // accepted, and each edit keeps its own case.
    QTest::newRow("repeat differs in case only") << true << "ivan"
                                                 << "SeCrEt"
                                                 << "secret"
                                                 << "" << 0 << "SeCrEt"
                                                 << "secret";
    // In login mode the repeat edit is disabled and is filled with setText instead. Its differing
    // text must not stop the dialog from accepting.
    QTest::newRow("log-in ignores the repeat") << false << "ivan"
                                               << "MixedCase"
                                               << "other"
                                               << "" << 0 << "MixedCase"
                                               << "other";
    // Four characters is the shortest user name and password accepted.
    QTest::newRow("four characters each") << false << "ivan"
                                          << "1234"
                                          << ""
                                          << "" << 0 << "1234"
                                          << "";
}

// Drives the dialog only through its widgets and the OK button. It then checks one of two
// outcomes. Either the dialog accepted and copied the fields into its members, or it showed
// exactly one critical "Bad Field" message and stayed open with the offending edit focused and
// fully selected.
void DialogsTest::connectOkChecks() {
    QFETCH(bool, registering);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    QFETCH(int, focusId);
    QFETCH(QString, passwordShown);
    QFETCH(QString, repeatShown);

    // Made before the click, so the message raised by OK is captured for comparison.
    MessageRecorder recorder;
    CConnectDlg dialog;
    dialog.m_ServerAddress = "127.0.0.1";
    dialog.OnInitDialog();
    dialog.show();
    if (registering) {
        QTest::mouseClick(Item<QRadioButton>(dialog, CConnectDlg::IDC_REGISTER), Qt::LeftButton);
    }
    TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_USERNAME), user);
    TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD), password);
    if (registering) {
        TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD2), repeat);
    } else {
        // setText does not go through key events, which a disabled edit would not take.
        Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD2)->setText(repeat);
    }
    QTest::mouseClick(Item<QPushButton>(dialog, CConnectDlg::IDOK_BUTTON), Qt::LeftButton);

    QCOMPARE(Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD)->text(), passwordShown);
    QCOMPARE(Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD2)->text(), repeatShown);
    // result() is Rejected until accept() runs, so after a refusal a Rejected result shows OK did
    // not accept.
    if (message.isEmpty()) {
        QVERIFY(recorder.messages().isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Handed back exactly as typed.
        QCOMPARE(dialog.m_UserName, user);
        QCOMPARE(dialog.m_Password, password);
        QCOMPARE(dialog.m_Mode, registering ? 1 : 0);
        QCOMPARE(dialog.m_ServerAddress, QString("127.0.0.1"));
        return;
    }
    // Exactly one message is expected, because a refusal reports only the first failing check.
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, message);
    QCOMPARE(recorder.messages()[0].caption, QString("Bad Field"));
    QCOMPARE(recorder.messages()[0].icon, QMessageBox::Critical);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    auto* focused = Item<QLineEdit>(dialog, focusId);
    QCOMPARE(dialog.focusWidget(), focused);
    // Selected text equal to the whole text means the field was selected whole, ready to be typed
    // over. For an empty field both are empty.
    QCOMPARE(focused->selectedText(), focused->text());
}

void DialogsTest::connectAddressField_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed"); // empty: leave as opened
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << "0.0.0.0"
                             << ""
                             << "0.0.0.0";
    QTest::newRow("kept") << "192.168.10.200"
                          << ""
                          << "192.168.10.200";
    QTest::newRow("typed") << "0.0.0.0"
                           << "10.20.30.40"
                           << "10.20.30.40";
    QTest::newRow("blank fields read as 0") << "0.0.0.0"
                                            << "172.16"
                                            << "172.16.0.0";
    QTest::newRow("octet over 255 cannot be typed") << "0.0.0.0"
                                                    << "10.256.1.1"
                                                    << "10.25.1.1";
    QTest::newRow("letters cannot be typed") << "0.0.0.0"
                                             << "1a.2b.3c.4d"
                                             << "1.2.3.4";
    QTest::newRow("stored text that is no address") << "not.an.ip"
                                                    << ""
                                                    << "0.0.0.0";
}

// A valid user name and password are typed so that OK accepts. The test then reads what the
// address control wrote back into m_ServerAddress.
void DialogsTest::connectAddressField() {
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    MessageRecorder recorder;
    CConnectDlg dialog;
    dialog.m_ServerAddress = initial;
    dialog.OnInitDialog();
    dialog.show();
    if (!typed.isEmpty()) {
        // The address control is cast to QLineEdit here, so typing goes through its own key
        // filtering.
        TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_IPADDRESS), typed);
    }
    TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_USERNAME), "judy");
    TypeInto(Item<QLineEdit>(dialog, CConnectDlg::IDC_PASSWORD), "pass");
    QTest::mouseClick(Item<QPushButton>(dialog, CConnectDlg::IDOK_BUTTON), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_ServerAddress, expected);
}

// The columns are the stored skill and break values, the slider position they should show, a
// target position (-1 leaves the slider alone) and the members expected after OK. A skill outside
// 0..2 is shown clamped, so 7 shows 2 and -4 shows 0. A break value of 5 checks neither radio and
// comes back as -1.
void DialogsTest::settingsDialog_data() {
    QTest::addColumn<int>("skill");
    QTest::addColumn<int>("breakOff");
    QTest::addColumn<int>("shownSlider");
    QTest::addColumn<int>("moveTo"); // -1: leave the slider
    QTest::addColumn<int>("expectedSkill");
    QTest::addColumn<int>("expectedBreak");
    QTest::newRow("high to middle") << 2 << 0 << 2 << 1 << 1 << 0;
    QTest::newRow("low kept") << 0 << 1 << 0 << -1 << 0 << 1;
    QTest::newRow("out of range shows High") << 7 << 0 << 2 << -1 << 2 << 0;
    QTest::newRow("below range shows Low") << -4 << 1 << 0 << 2 << 2 << 1;
    QTest::newRow("break value naming neither button") << 1 << 5 << 1 << -1 << 1 << -1;
}

// Checks that the constructor sets skill to 1, that the slider runs 0..2, and that the radios and
// boxes mirror the members. It then moves the slider with arrow keys, one step per key, and
// toggles the activate box before OK.
void DialogsTest::settingsDialog() {
    QFETCH(int, skill);
    QFETCH(int, breakOff);
    QFETCH(int, shownSlider);
    QFETCH(int, moveTo);
    QFETCH(int, expectedSkill);
    QFETCH(int, expectedBreak);
    CSettingsDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Preferences"));
    QCOMPARE(dialog.m_Skill, 1);
    dialog.m_Skill = skill;
    dialog.m_BreakOff = breakOff;
    dialog.m_ChatOnly = 1;
    dialog.m_Activate = 0;
    dialog.OnInitDialog();
    dialog.show();
    auto* slider = Item<QSlider>(dialog, CSettingsDlg::IDC_SKILL);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 2);
    QCOMPARE(slider->value(), shownSlider);
    QCOMPARE(Item<QRadioButton>(dialog, CSettingsDlg::IDC_BREAK_PERSON)->isChecked(),
             breakOff == 0);
    QCOMPARE(Item<QRadioButton>(dialog, CSettingsDlg::IDC_BREAK_CPU)->isChecked(), breakOff == 1);
    QVERIFY(Item<QCheckBox>(dialog, CSettingsDlg::IDC_CHATONLY)->isChecked());
    QVERIFY(!Item<QCheckBox>(dialog, CSettingsDlg::IDC_ACTIVATE)->isChecked());
    if (moveTo >= 0) {
        slider->setFocus();
        // For "high to middle" the slider shows 2 and the target is 1, so steps is -1 and one Left
        // key is sent.
        const int steps = moveTo - slider->value();
        for (int i = 0; i < qAbs(steps); ++i) {
            QTest::keyClick(slider, steps > 0 ? Qt::Key_Right : Qt::Key_Left);
        }
    }
    // m_Activate starts at 0, so after this click and OK it must be 1. m_ChatOnly is not touched
    // and stays 1.
    QTest::mouseClick(Item<QCheckBox>(dialog, CSettingsDlg::IDC_ACTIVATE), Qt::LeftButton);
    QTest::mouseClick(Item<QPushButton>(dialog, CSettingsDlg::IDOK_BUTTON), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_Skill, expectedSkill);
    QCOMPARE(dialog.m_BreakOff, expectedBreak);
    QCOMPARE(dialog.m_ChatOnly, 1);
    QCOMPARE(dialog.m_Activate, 1);
}

// Changes the slider, the activate box and the break radio, then cancels. The members must keep
// their values, which shows the controls are copied back only on OK.
void DialogsTest::settingsCancelKeepsFields() {
    CSettingsDlg dialog;
    dialog.m_Skill = 2;
    dialog.m_BreakOff = 0;
    dialog.OnInitDialog();
    dialog.show();
    Item<QSlider>(dialog, CSettingsDlg::IDC_SKILL)->setValue(0);
    // The activate box's caption runs over two lines; clicking it clicks the box.
    auto* activate = Item<QCheckBox>(dialog, CSettingsDlg::IDC_ACTIVATE);
    QLabel* caption = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == "Activate inactive window when my turn.") {
            caption = label;
        }
    }
    QVERIFY(caption != nullptr);
    // The caption's height must be close to two lines of text (less a 4-pixel margin), which shows
    // it wraps instead of being cut off.
    QVERIFY(caption->height() > 2 * caption->fontMetrics().height() - 4);
    const bool wasChecked = activate->isChecked();
    QTest::mouseClick(caption, Qt::LeftButton);
    QCOMPARE(activate->isChecked(), !wasChecked);
    QTest::mouseClick(Item<QRadioButton>(dialog, CSettingsDlg::IDC_BREAK_CPU), Qt::LeftButton);
    QTest::mouseClick(Item<QPushButton>(dialog, CSettingsDlg::IDCANCEL_BUTTON), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.m_Skill, 2);
    QCOMPARE(dialog.m_BreakOff, 0);
}

// The caller's string is freed right after construction, so the dialog must hold its own copy. Its
// "\r\n" pairs are shown as "\n", appended text goes at the end, and typing into the read-only
// control changes nothing.
void DialogsTest::errorDialogShowsCallersText() {
    auto log = std::make_unique<QString>("\r\nfirst");
    CErrorDlg dialog(*log);
    QCOMPARE(dialog.windowTitle(), QString("TCP/IP Error"));
    log.reset(); // the dialog is opened and read after the caller has returned
    dialog.open();
    dialog.AppendText("\r\nConnection refused, 111"); // a later report joins it
    QPlainTextEdit* text = dialog.TextControl();
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->toPlainText(), QString("\nfirst\nConnection refused, 111"));
    QTest::keyClicks(text, "typed");
    QCOMPARE(text->toPlainText(), QString("\nfirst\nConnection refused, 111"));
}

QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
