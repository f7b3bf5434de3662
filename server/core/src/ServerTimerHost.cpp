/*
 * Runs the server's numbered timers on Qt timers. A map from Qt's timer id to the server's id lets
 * timerEvent pass each tick to CGmsSvr::OnTimer. Setting an id again first kills its running
 * timer.
 */
#include "server/ServerTimerHost.h"

#include <QTimerEvent>

CServerTimerHost::CServerTimerHost(CGmsSvr& svr, QObject* parent) : QObject(parent), m_Svr(svr) {}

void CServerTimerHost::SetSvrTimer(int id, int ms) {
    KillSvrTimer(id);
    int qtId = startTimer(ms, Qt::PreciseTimer);
    // startTimer returns 0 when Qt cannot start a timer; nothing is mapped then, and IsTimerActive
    // stays false.
    if (qtId != 0)
        m_QtToSvr[qtId] = id;
}

void CServerTimerHost::KillSvrTimer(int id) {
    for (auto it = m_QtToSvr.begin(); it != m_QtToSvr.end(); ++it) {
        if (it->second == id) {
            killTimer(it->first);
            m_QtToSvr.erase(it);
            return;
        }
    }
}

bool CServerTimerHost::IsTimerActive(int id) const {
    for (const auto& entry : m_QtToSvr) {
        if (entry.second == id)
            return true;
    }
    return false;
}

void CServerTimerHost::timerEvent(QTimerEvent* event) {
    auto it = m_QtToSvr.find(event->timerId());
    if (it != m_QtToSvr.end())
        m_Svr.OnTimer(it->second);
}
