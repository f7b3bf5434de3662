// Qt Core timers for the server's timer ids; the console and the headless program use it.
#pragma once

#include "server/GmsSvr.h"

#include <QObject>

#include <map>

class CServerTimerHost : public QObject {
    Q_OBJECT
public:
    explicit CServerTimerHost(CGmsSvr& svr, QObject* parent = nullptr);
    void SetSvrTimer(int id, int ms);
    void KillSvrTimer(int id);
    bool IsTimerActive(int id) const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    CGmsSvr& m_Svr;
    std::map<int, int> m_QtToSvr; // Qt timer id -> server timer id
};

// A window without a display: the logs go to the given controls (either may be null).
class CHeadlessSvrWindow : public CGmsSvrWindow {
public:
    CHeadlessSvrWindow(CGmsSvr& svr, NetLogControl* errCtrl, NetLogControl* cmtCtrl)
        : m_Timers(svr), m_pErr(errCtrl), m_pCmt(cmtCtrl) {}
    NetLogControl* ErrorLogControl() override { return m_pErr; }
    NetLogControl* CommentaryLogControl() override { return m_pCmt; }
    void SetSvrTimer(int id, int ms) override { m_Timers.SetSvrTimer(id, ms); }
    void KillSvrTimer(int id) override { m_Timers.KillSvrTimer(id); }
    bool IsTimerActive(int id) const { return m_Timers.IsTimerActive(id); }

private:
    CServerTimerHost m_Timers;
    NetLogControl* m_pErr;
    NetLogControl* m_pCmt;
};
