#pragma once
// What the end-to-end online tests do as a player would: log a main frame in, offer and
// accept a game through the lobby's widgets, and play visits with the game form's mouse
// handlers until both tables have settled.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "GmrLstCtrl.h"
#include "OfrLstCtrl.h"

#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <memory>

namespace quellin::test {

// A new player registered at port (a server or a relay in front of it), in a loaded lobby
// whose server has listed the extensions; null when that did not happen.
inline std::unique_ptr<CMainFrame> Register(const QString& name, quint16 port) {
    auto frame = std::make_unique<CMainFrame>(nullptr, NewSettingsFile(name));
    frame->show();
    frame->Session().SetServerPort(port);
    frame->Session().SetShutDownPauseMs(0);
    if (!frame->ConnectSession(name, "pw" + name, "127.0.0.1", false) ||
        !WaitFor([&] { return frame->IsLobbyConnected() && frame->Session().Features() != 0; })) {
        return nullptr;
    }
    return frame;
}

inline bool LogInAgain(CMainFrame& frame, const QString& name) {
    return frame.ConnectSession(name, "pw" + name, "127.0.0.1", true);
}

inline GamerNode* FindByName(CMainFrame& frame, const QString& name) {
    for (GamerNode* node = frame.Session().PlayerList(); node != nullptr; node = node->m_pNext) {
        if (QString::fromLatin1(node->m_UserName) == name) {
            return node;
        }
    }
    return nullptr;
}

inline int RowOf(CGmrLstCtrl* list, const QString& name) {
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (QString::fromLatin1(list->RecordAt(row)->m_UserName) == name) {
            return row;
        }
    }
    return -1;
}

inline void ClickRow(CMainFrame& frame, const QString& name) {
    CGmrLstCtrl* list = frame.LobbyForm()->Players();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(RowOf(list, name))).center());
}

inline void ClickButton(CMainFrame& frame, int id) {
    QTest::mouseClick(qobject_cast<QPushButton*>(frame.LobbyForm()->Control(id)), Qt::LeftButton);
}

inline QString Chat(CMainFrame& frame) {
    return frame.LobbyForm() != nullptr ? frame.LobbyForm()->ChatDisplay()->toPlainText()
                                        : QString();
}

// The offerer offers, the other accepts (and breaks); both forms have the game.
inline bool StartGame(CMainFrame& offerer, CMainFrame& acceptor) {
    const QString name = acceptor.Session().UserName();
    if (!WaitFor([&] { return RowOf(offerer.LobbyForm()->Players(), name) >= 0; })) {
        return false;
    }
    ClickRow(offerer, name);
    ClickButton(offerer, CLobbyView::IDC_OFFER);
    if (!WaitFor([&] { return acceptor.LobbyForm()->RcvdOffers()->topLevelItemCount() == 1; })) {
        return false;
    }
    QTreeWidget* offers = acceptor.LobbyForm()->RcvdOffers();
    QTest::mouseClick(offers->viewport(), Qt::LeftButton, {},
                      offers->visualItemRect(offers->topLevelItem(0)).center());
    ClickButton(acceptor, CLobbyView::IDC_ACCEPT);
    return WaitFor([&] {
        return offerer.GameForm() != nullptr && acceptor.GameForm() != nullptr &&
               offerer.GameForm()->HasOpponentJoined() && acceptor.GameForm()->HasOpponentJoined();
    });
}

// Both tables at rest and equal, and one of the two to play (or the game decided).
inline bool Settled(CGameView& a, CGameView& b) {
    const bool over = a.Referee().GameOver() && b.Referee().GameOver();
    return !a.IsShotRunning() && !b.IsShotRunning() && a.PendingPackets() == 0 &&
           b.PendingPackets() == 0 && SameBallStates(a.Engine(), b.Engine(), nullptr) &&
           (over || a.IsMyTurn() != b.IsMyTurn());
}

// One visit of whoever is to play, with the mouse; false when the two did not settle.
inline bool PlayOneVisit(CGameView& a, CGameView& b) {
    CGameView& shooter = a.IsMyTurn() ? a : b;
    CGameView& other = &shooter == &a ? b : a;
    if (shooter.Referee().BallInHand()) {
        if (!PlaceCueBallWithMouse(shooter) ||
            !WaitFor([&] { return !other.Referee().BallInHand(); }, 60000)) {
            return false;
        }
    }
    PlayVisitWithMouse(shooter, ChooseAim(shooter.Engine(), shooter.Referee().MyGroup()));
    return WaitFor([&] { return Settled(a, b); }, 60000);
}

} // namespace quellin::test
