#pragma once
// The preferences dialog (template 178, "Preferences").

#include <QDialog>
#include <QHash>
#include <cstdint>

class QCheckBox;
class QRadioButton;
class QSlider;

namespace quellin {

class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IDC_CHATONLY = 1061,
        IDC_BREAK_PERSON = 1062,
        IDC_BREAK_CPU = 1063,
        IDC_SKILL = 1067,
        IDC_ACTIVATE = 1070,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };

    explicit CSettingsDlg(QWidget* parent = nullptr);

    int32_t m_Skill = 1;
    int32_t m_BreakOff = 0; // radio value: 0 "Person", 1 "CPU", -1 neither
    int32_t m_ChatOnly = 0;
    int32_t m_Activate = 1;

    // Fills the controls (OnInitDialog) and opens the dialog window-modal; the caller
    // hears the answer through finished(). Never runs an event loop of its own.
    void open() override;
    void OnInitDialog();

    QWidget* GetDlgItem(int id) const { return m_Controls.value(id); }

protected:
    void accept() override;

private:
    void BuildControls();

    QHash<int, QWidget*> m_Controls;
    QCheckBox* m_pChatOnly = nullptr;
    QRadioButton* m_pPerson = nullptr;
    QRadioButton* m_pCpu = nullptr;
    QSlider* m_pSkill = nullptr;
    QCheckBox* m_pActivate = nullptr;
};

} // namespace quellin
