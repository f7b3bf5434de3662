#pragma once
// The player information dialog (template 176, "Player Info").

#include <QDialog>
#include <QHash>
#include <QString>
#include <cstdint>

class QLabel;

namespace quellin {

class CPlyrInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        IDC_NAME = 1043,
        IDC_RATING = 1044,
        IDC_WON = 1045,
        IDC_LOST = 1046,
        IDC_PLAYED = 1047,
        IDOK_BUTTON = 1,
    };

    explicit CPlyrInfoDlg(QWidget* parent = nullptr);

    QString m_Name;
    int32_t m_Rating = 0;
    int32_t m_Won = 0;
    int32_t m_Lost = 0;
    int32_t m_Played = 0; // computed: won + lost

    // Fills the controls (OnInitDialog) and opens the dialog window-modal; the caller
    // hears the answer through finished(). Never runs an event loop of its own.
    void open() override;
    void OnInitDialog();

    QWidget* GetDlgItem(int id) const { return m_Controls.value(id); }

private:
    QHash<int, QWidget*> m_Controls;
};

} // namespace quellin
