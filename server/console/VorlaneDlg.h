// The server console: starts the service, shows both logs and the statistics, sends chat to
// every lobby. It is also the window that owns the server's timers.
#pragma once

#include "server/GmsSvr.h"
#include "server/ServerTimerHost.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A read-only text box showing one log channel.
class CLogEditControl : public NetLogControl {
public:
    explicit CLogEditControl(QPlainTextEdit* edit) : m_pEdit(edit) {}
    void RemoveLeading(int count) override;
    void AppendAtEnd(std::string_view text) override;
    void ClearAll() override;

private:
    void Refresh();
    QPlainTextEdit* m_pEdit;
    std::string m_Text; // the bytes the log has written, line ends included
};

class CVorlaneDlg : public QDialog, public CGmsSvrWindow {
    Q_OBJECT
public:
    // Control ids of dialog 102.
    enum {
        IDD = 102,
        IDC_START_GS = 1000,
        IDC_COMMENTARY_LOG = 1002,
        IDC_ERROR_LOG = 1003,
        IDC_ERROR_CHECK = 1005,
        IDC_COMMENTARY_CHECK = 1006,
        IDC_TOTAL_CLIENTS = 1007,
        IDC_MAX_CLIENTS = 1008,
        IDC_UPDATE = 1009,
        IDC_TEST = 1011,
        IDC_CHAT_TEXT = 1012,
        IDC_SEND = 1013,
        IDC_INFO = 1014,
    };

    explicit CVorlaneDlg(CGmsSvr& svr, QWidget* parent = nullptr);
    ~CVorlaneDlg() override;

    // The widget with the given control id (object name "idc<id>").
    QWidget* Control(int id) const;
    bool Started() const { return m_Started; }
    QString InfoText() const;

    NetLogControl* ErrorLogControl() override { return &m_ErrLog; }
    NetLogControl* CommentaryLogControl() override { return &m_CmtLog; }
    void SetSvrTimer(int id, int ms) override { m_Timers.SetSvrTimer(id, ms); }
    void KillSvrTimer(int id) override { m_Timers.KillSvrTimer(id); }

public slots:
    void OnStartGs();
    void OnUpdate();
    void OnSend();
    void OnInfo();
    void OnLogChecks();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void SetTitle();

    CGmsSvr& m_Svr;
    CServerTimerHost m_Timers;
    bool m_Started = false;
    QPushButton* m_pStart = nullptr;
    QPlainTextEdit* m_pErrEdit = nullptr;
    QPlainTextEdit* m_pCmtEdit = nullptr;
    QCheckBox* m_pErrCheck = nullptr;
    QCheckBox* m_pCmtCheck = nullptr;
    QLabel* m_pTotal = nullptr;
    QLabel* m_pMax = nullptr;
    QLineEdit* m_pChat = nullptr;
    CLogEditControl m_ErrLog{nullptr};
    CLogEditControl m_CmtLog{nullptr};
};
