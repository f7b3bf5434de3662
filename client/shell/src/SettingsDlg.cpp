/*
 * A fixed-size preferences dialog whose controls are placed in dialog units. Four int members hold
 * its values: m_ChatOnly, m_Activate, m_BreakOff and m_Skill. open() copies those members into the
 * controls before showing the dialog. accept() copies the controls back before closing, so
 * cancelling leaves the members unchanged. m_Controls maps control IDs to their widgets.
 */
#include "shell/SettingsDlg.h"

#include "shell/DialogUnits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace quellin {

namespace {
// The caption of a check box whose text runs over several lines: clicking it clicks the box.
class CheckCaption : public QLabel {
public:
    // Word wrap lets the caption run over lines, and the buddy link sends the label's mnemonic to
    // the box.
    CheckCaption(const QString& text, QCheckBox* box, QWidget* parent)
        : QLabel(text, parent), m_pBox(box) {
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The click fires only when the left button is released inside the label, as a button
        // would behave, and click() toggles the box and emits its signals.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_pBox->click();
        }
    }

private:
    QCheckBox* m_pBox;
};
} // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preferences"));
    setFont(DialogFont());
    BuildControls();
    setFixedSize(DluToPixelsX(162), DluToPixelsY(194));
}

void CSettingsDlg::BuildControls() {
    PlaceDlu(new QGroupBox(QStringLiteral("Lobby"), this), 7, 7, 148, 37);
    m_pChatOnly = PlaceDlu(new QCheckBox(QStringLiteral("Chat only. Hide Joins/Quits msgs."), this),
                           18, 23, 124, 12);
    PlaceDlu(new QGroupBox(QStringLiteral("CPU Game"), this), 7, 51, 148, 108);
    PlaceDlu(new QLabel(QStringLiteral("Break Off By:"), this), 18, 65, 60, 8);
    m_pPerson = PlaceDlu(new QRadioButton(QStringLiteral("Person"), this), 18, 79, 45, 8);
    m_pCpu = PlaceDlu(new QRadioButton(QStringLiteral("CPU"), this), 69, 79, 41, 8);
    // The button IDs 0 and 1 match the m_BreakOff values that OnInitDialog and accept use.
    auto* breakGroup = new QButtonGroup(this);
    breakGroup->addButton(m_pPerson, 0);
    breakGroup->addButton(m_pCpu, 1);
    PlaceDlu(new QLabel(QStringLiteral("CPU Skill Level:"), this), 18, 98, 59, 8);
    PlaceDlu(new QLabel(QStringLiteral("Low"), this), 18, 112, 14, 8);
    m_pSkill = PlaceDlu(new QSlider(Qt::Horizontal, this), 41, 110, 69, 13);
    m_pSkill->setTickPosition(QSlider::NoTicks);
    PlaceDlu(new QLabel(QStringLiteral("High"), this), 119, 112, 18, 8);
    // The caption wraps over two lines beside the box.
    m_pActivate = PlaceDlu(new QCheckBox(this), 18, 133, 10, 10);
    m_pActivate->setAccessibleName(QStringLiteral("Activate inactive window when my turn."));
    PlaceDlu(new CheckCaption(m_pActivate->accessibleName(), m_pActivate, this), 29, 133, 101, 17);
    auto* ok = PlaceDlu(new QPushButton(QStringLiteral("OK"), this), 7, 173, 50, 14);
    auto* cancel = PlaceDlu(new QPushButton(QStringLiteral("Cancel"), this), 105, 173, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSettingsDlg::reject);

    m_Controls = {{IDC_CHATONLY, m_pChatOnly}, {IDC_BREAK_PERSON, m_pPerson},
                  {IDC_BREAK_CPU, m_pCpu},     {IDC_SKILL, m_pSkill},
                  {IDC_ACTIVATE, m_pActivate}, {IDOK_BUTTON, ok},
                  {IDCANCEL_BUTTON, cancel}};
}

void CSettingsDlg::open() {
    // Runs before the dialog shows, so the controls start from the current member values.
    OnInitDialog();
    QDialog::open();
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
    // With the range 0..2, a stored skill of 5 shows as 2 and -1 shows as 0.
    m_pSkill->setValue(m_Skill); // clamped to the range
}

void CSettingsDlg::accept() {
    m_ChatOnly = m_pChatOnly->isChecked() ? 1 : 0;
    m_Activate = m_pActivate->isChecked() ? 1 : 0;
    // If neither button is checked, the value stored is -1.
    m_BreakOff = m_pPerson->isChecked() ? 0 : (m_pCpu->isChecked() ? 1 : -1);
    m_Skill = m_pSkill->value();
    QDialog::accept();
}

} // namespace quellin
