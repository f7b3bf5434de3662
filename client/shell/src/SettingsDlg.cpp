#include "shell/SettingsDlg.h"

#include "shell/DialogUnits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace quellin {

namespace {
template <typename Widget> Widget* Place(Widget* widget, const QRect& dlu) {
    widget->setGeometry(dlu);
    return widget;
}
} // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preferences"));
    BuildControls();
    setFixedSize(DluToPixelsX(162), DluToPixelsY(194));
}

void CSettingsDlg::BuildControls() {
    Place(new QGroupBox(QStringLiteral("Lobby"), this), DluRect(7, 7, 148, 37));
    m_pChatOnly = Place(new QCheckBox(QStringLiteral("Chat only. Hide Joins/Quits msgs."), this),
                        DluRect(18, 23, 124, 12));
    Place(new QGroupBox(QStringLiteral("CPU Game"), this), DluRect(7, 51, 148, 108));
    Place(new QLabel(QStringLiteral("Break Off By:"), this), DluRect(18, 65, 60, 8));
    m_pPerson = Place(new QRadioButton(QStringLiteral("Person"), this), DluRect(18, 79, 45, 8));
    m_pCpu = Place(new QRadioButton(QStringLiteral("CPU"), this), DluRect(69, 79, 41, 8));
    auto* breakGroup = new QButtonGroup(this);
    breakGroup->addButton(m_pPerson, 0);
    breakGroup->addButton(m_pCpu, 1);
    Place(new QLabel(QStringLiteral("CPU Skill Level:"), this), DluRect(18, 98, 59, 8));
    Place(new QLabel(QStringLiteral("Low"), this), DluRect(18, 112, 14, 8));
    m_pSkill = Place(new QSlider(Qt::Horizontal, this), DluRect(41, 110, 69, 13));
    m_pSkill->setTickPosition(QSlider::NoTicks);
    Place(new QLabel(QStringLiteral("High"), this), DluRect(119, 112, 18, 8));
    m_pActivate =
        Place(new QCheckBox(QStringLiteral("Activate inactive window when my turn."), this),
              DluRect(18, 133, 112, 17));
    auto* ok = Place(new QPushButton(QStringLiteral("OK"), this), DluRect(7, 173, 50, 14));
    auto* cancel =
        Place(new QPushButton(QStringLiteral("Cancel"), this), DluRect(105, 173, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSettingsDlg::reject);

    m_Controls = {{IDC_CHATONLY, m_pChatOnly}, {IDC_BREAK_PERSON, m_pPerson},
                  {IDC_BREAK_CPU, m_pCpu},     {IDC_SKILL, m_pSkill},
                  {IDC_ACTIVATE, m_pActivate}, {IDOK_BUTTON, ok},
                  {IDCANCEL_BUTTON, cancel}};
}

int CSettingsDlg::DoModal() {
    return exec();
}

int CSettingsDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CSettingsDlg::OnInitDialog() {
    m_pChatOnly->setChecked(m_ChatOnly != 0);
    m_pActivate->setChecked(m_Activate != 0);
    // A radio value that names neither button leaves both unchecked.
    m_pPerson->group()->setExclusive(false);
    m_pPerson->setChecked(m_BreakOff == 0);
    m_pCpu->setChecked(m_BreakOff == 1);
    m_pPerson->group()->setExclusive(true);
    m_pSkill->setRange(0, 2);
    m_pSkill->setValue(m_Skill); // clamped to the range
}

void CSettingsDlg::accept() {
    m_ChatOnly = m_pChatOnly->isChecked() ? 1 : 0;
    m_Activate = m_pActivate->isChecked() ? 1 : 0;
    m_BreakOff = m_pPerson->isChecked() ? 0 : (m_pCpu->isChecked() ? 1 : -1);
    m_Skill = m_pSkill->value();
    QDialog::accept();
}

} // namespace quellin
