// The loop's side of refereeing: pairings are followed by the game referee, and a claimed
// result is recorded only when the game bears it out.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <QMetaObject>
#include <QObject>
#include <ctime>

namespace {

bool IsMutual(const ClientData* pCD) {
    const ClientData* partner = pCD->pGmeOpnt;
    return partner != nullptr && partner->InUse && partner->pGmeOpnt == pCD;
}

const char* SideName(const RefereedPairing& g, int side) {
    return g.names[side].c_str();
}

} // namespace

void CGmsSvr::StartReferee() {
    m_Referee = std::make_unique<CGameReferee>([this] {
        // Called from the worker: one call waits in the loop at a time.
        if (m_RefereeWakePosted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_NotifierParent.get(), [this] { OnRefereeProgress(); }, Qt::QueuedConnection);
    });
}

void CGmsSvr::StopReferee() {
    if (!m_Referee)
        return;
    m_Referee->Stop();
    ArchiveFinishedGames();
    m_Referee.reset();
    m_Pairings.clear();
}

bool CGmsSvr::RefereeIdle() const {
    if (!m_Referee)
        return true;
    if (!m_Referee->Idle() || m_RefereeWakePosted)
        return false;
    for (const auto& [id, g] : m_Pairings) {
        if (g.claim.pending)
            return false;
    }
    return true;
}

void CGmsSvr::OpenRefereedGame(ClientData* breaker, ClientData* opponent) {
    if (!m_Referee)
        return;
    const uint32_t id = m_Referee->Open(breaker->Name(), opponent->Name());
    RefereedPairing& g = m_Pairings[id];
    g.names[0] = std::string(breaker->Name());
    g.names[1] = std::string(opponent->Name());
    g.slot[0] = SlotOf(breaker);
    g.slot[1] = SlotOf(opponent);
    g.ratings[0] = breaker->Rating;
    g.ratings[1] = opponent->Rating;
    g.allow[0] = breaker->AllowWatchers && (breaker->ExtFeatures & Ext::FeatureWatch);
    g.allow[1] = opponent->AllowWatchers && (opponent->ExtFeatures & Ext::FeatureWatch);
    breaker->GameId = id;
    breaker->GameSide = 0;
    opponent->GameId = id;
    opponent->GameSide = 1;
}

// Every packet the relay passed on, in its order: the offerer's acceptance begins the game,
// placements, shots and time-outs move it on.
void CGmsSvr::FollowRelayed(const ClientData* from, char type, const char* p, int len) {
    const auto found = m_Pairings.find(from->GameId);
    if (!m_Referee || from->GameId == 0 || found == m_Pairings.end())
        return;
    RefereedPairing& g = found->second;
    if (type == Pckt::GameAccepted && from->GameSide == 1) {
        g.startTime = static_cast<int64_t>(std::time(nullptr));
        m_Referee->Begin(from->GameId, g.startTime);
        return;
    }
    LogInput(g, from, type, p, len);
    m_Referee->Input(from->GameId, from->GameSide == 0, type, p, len);
    if (g.held >= 0)
        m_Referee->CatchUp(from->GameId); // the countdown needs to know whose turn it is
    ForwardToWatchers(from->GameId, g, from->GameSide == 0 ? '0' : '1', type, p, len);
}

void CGmsSvr::NoteConcession(const ClientData* pCD) {
    const auto found = m_Pairings.find(pCD->GameId);
    if (found == m_Pairings.end())
        return;
    RefereedPairing& g = found->second;
    const int side = pCD->GameSide;
    g.conceded[side] = 1;
    // Conceding to a player whose game is held for him: nobody is at the table to claim the
    // win, so it is recorded for him here, as his client would have claimed it.
    if (g.held != 1 - side || g.resultRecorded)
        return;
    g.resultRecorded = true;
    g.over = true;
    CountEndOfGame(END_WON_OPPONENT_GONE);
    RecordByNames(g.names[side], g.names[1 - side]);
    ReleaseHeld(g, "While you were away, " + g.names[side] + " conceded your game: you won");
    EndWatching(g, Ext::EndGameOver,
                "Game over: " + g.names[1 - side] + " won: " + g.names[side] + " gave up");
}

// A player leaves the pairing (back in the lobby, or gone). Once both have, the game is over
// for the referee and its recording goes to the archive.
void CGmsSvr::LeavePairing(ClientData* pCD) {
    const uint32_t id = pCD->GameId;
    pCD->GameId = 0;
    const auto found = m_Pairings.find(id);
    if (id == 0 || found == m_Pairings.end())
        return;
    RefereedPairing& g = found->second;
    const int side = pCD->GameSide;
    if (g.rejoinSlot == SlotOf(pCD)) {
        g.rejoinSlot = -1; // gone again before he was back: the game still waits
        return;
    }
    if (g.left[side] || g.held == side)
        return;
    if (pCD->Dropped && HoldForRejoin(pCD, id, g))
        return;
    g.slot[side] = -1;
    // The one who stays leaves too: nobody is left to wait for.
    if (g.held == 1 - side)
        ReleaseHeld(g, "Your opponent " + g.names[side] + " left your game while you were away");
    g.Leave(side);
    if (CloseIfBothLeft(id, g) && !g.claim.pending)
        m_Pairings.erase(found);
}

// The side whose game was held will not be back: he leaves the pairing, and hears why when he
// logs in.
void CGmsSvr::ReleaseHeld(RefereedPairing& g, std::string outcome) {
    const int side = g.held;
    g.held = -1;
    NoteOutcome(g.names[side], std::move(outcome));
    g.Leave(side);
}

// Once both players have left, the game is over for the referee, and its recording goes to
// the archive. Undecided games end as the first to concede or leave gave them up.
bool CGmsSvr::CloseIfBothLeft(uint32_t id, RefereedPairing& g) {
    if (!g.left[0] || !g.left[1])
        return false;
    const int gaveUp = g.conceded[0] ? 0 : g.conceded[1] ? 1 : g.firstToLeave;
    m_Referee->Close(id, gaveUp == 0 ? ReplayEnd::Concession : ReplayEnd::OpponentLeft);
    g.over = true;
    EndWatching(g, Ext::EndGameOver, "Game over: the players left the table");
    return true;
}

void CGmsSvr::OnRefereeProgress() {
    m_RefereeWakePosted = false;
    if (!m_Referee)
        return;
    for (auto it = m_Pairings.begin(); it != m_Pairings.end();) {
        RefereedPairing& g = it->second;
        if (g.claim.pending)
            TryDecideClaim(it->first, g);
        ServeWaiting(it->first, g);
        const bool closed = g.left[0] && g.left[1];
        if (closed && !g.claim.pending)
            it = m_Pairings.erase(it);
        else
            ++it;
    }
    ArchiveFinishedGames();
}

void CGmsSvr::ArchiveFinishedGames() {
    for (const Replay& game : m_Referee->TakeFinished())
        StoreFinishedGame(game);
}

// The end-of-game codes "1" and "2": recorded when the game bears them out. The referee may
// still be simulating the last shots; the claim then waits for it.
bool CGmsSvr::ProcClaim(ClientData* pCD, char code) {
    const auto found = m_Pairings.find(pCD->GameId);
    if (!m_Referee || found == m_Pairings.end()) {
        // A pairing the referee does not know is a fault of the server's own: no honest
        // result may be lost to it.
        ++m_Counters.refereeFaults;
        m_Log.LogError("\r\nReferee: no game for the claim %c [%s]", code, pCD->UserName);
        ProcGameRst(pCD->pGmeOpnt, pCD);
        if (code != END_WON_OPPONENT_GONE)
            NotifyPartnerOfEnd(pCD, code);
        return true;
    }
    RefereedPairing& g = found->second;
    if (g.claim.pending)
        return true; // one claim at a time; the first decides
    g.claim = {true, code, static_cast<uint8_t>(pCD->GameSide), SlotOf(pCD)};
    // A partner whose game is held for him has not gone: he may come back.
    g.claim.partnerGone = (!IsMutual(pCD) && g.held < 0) || g.conceded[1 - pCD->GameSide];
    m_Referee->CatchUp(pCD->GameId);
    TryDecideClaim(pCD->GameId, g);
    return true;
}

void CGmsSvr::TryDecideClaim(uint32_t id, RefereedPairing& g) {
    RefereeStatus status;
    const bool known = m_Referee->Status(id, status);
    const bool partnerGone = g.claim.code == END_WON_OPPONENT_GONE && g.claim.partnerGone;
    if (!partnerGone && known && !status.faulted && status.applied < m_Referee->Sent(id))
        return; // the worker has not caught up with the game yet
    g.claim.pending = false;
    const int side = g.claim.side;
    if (!known || status.faulted) {
        ++m_Counters.refereeFaults;
        m_Log.LogError("\r\nReferee: could not follow the game of [%s] and [%s]; claim %c "
                       "recorded unchecked",
                       SideName(g, 0), SideName(g, 1), g.claim.code);
        AcceptClaim(id, g);
        return;
    }
    const bool wonOnTable = status.decided && status.breakerWon == (side == 0);
    if (partnerGone || wonOnTable) {
        AcceptClaim(id, g);
        return;
    }
    ++m_Counters.claimsRefused;
    m_Log.LogError("\r\nReferee: claim %c by [%s] against [%s] refused: %s", g.claim.code,
                   SideName(g, side), SideName(g, 1 - side),
                   status.decided ? "the game was lost on the table" : "the game is not decided");
    // Handled as his concession: the partner is told the game is over and, as a client does,
    // claims his win.
    g.conceded[side] = 1;
    TellPartnerGameOver(id, g, side);
}

// The claimant may have gone back to the lobby, or away, while the referee caught up: his
// claim stands all the same, and the players are found by name.
void CGmsSvr::AcceptClaim(uint32_t id, RefereedPairing& g) {
    const char code = g.claim.code;
    const int side = g.claim.side;
    CountEndOfGame(code);
    if (g.resultRecorded) {
        m_Log.LogError("\r\nEndGameRlyMsg, result already recorded [%s]", SideName(g, side));
        return;
    }
    g.resultRecorded = true;
    g.over = true;
    if (g.held == 1 - side)
        ReleaseHeld(g, "While you were away, " + g.names[side] + " won your game against him");
    EndWatching(g, Ext::EndGameOver,
                "Game over: " + g.names[side] +
                    (code == END_WON_OPPONENT_PRESENT ? " won on the table"
                                                      : " won: his opponent gave up"));
    ClientData* sender = &m_Clients[g.claim.slot];
    const bool senderInGame = sender->InUse && sender->Identified && sender->GameId == id;
    if (senderInGame && sender->RsltRecorded)
        m_Log.LogError("\r\nEndGameRlyMsg, result already recorded [%s]", sender->UserName);
    else if (senderInGame && sender->pGmeOpnt != nullptr)
        ProcGameRst(sender->pGmeOpnt, sender);
    else
        RecordByNames(g.names[1 - side], g.names[side]);
    if (code != END_WON_OPPONENT_GONE)
        TellPartnerGameOver(id, g, side);
}

// The other side of the pairing, if he is still in it, hears that the game is over.
void CGmsSvr::TellPartnerGameOver(uint32_t id, const RefereedPairing& g, int side) {
    const int slot = g.slot[1 - side];
    if (slot < 0)
        return;
    ClientData* partner = &m_Clients[slot];
    if (!partner->InUse || partner->GameId != id)
        return;
    const char payload = 'A';
    if (SendTo(partner, Pckt::EndGame, 1, &payload))
        return;
    m_Log.LogError("\r\nEndGameRlyMsg, Send pGmeOpnt fail 1");
    RemoveClient(partner);
}

ClientData* CGmsSvr::OnlinePlayerNamed(std::string_view name) {
    return const_cast<ClientData*>(OnlinePlayer(name));
}

// A result whose players are each online under that name, or on file.
void CGmsSvr::RecordByNames(const std::string& loserName, const std::string& winnerName) {
    const std::string* names[2] = {&loserName, &winnerName};
    ClientData* online[2] = {OnlinePlayerNamed(loserName), OnlinePlayerNamed(winnerName)};
    PlayerRecord rec[2]{};
    CDatabase db(m_Log, m_DbDir, &m_Index);
    for (int i = 0; i < 2; ++i) {
        if (online[i] == nullptr && !db.GetPlayerRecord(*names[i], &rec[i])) {
            m_Log.LogError("\r\nRecordByNames, GetPlayerRecord Failed [%s]", names[i]->c_str());
            return;
        }
    }
    uint16_t& loserRating = online[0] ? online[0]->Rating : rec[0].Rating;
    uint16_t& winnerRating = online[1] ? online[1]->Rating : rec[1].Rating;
    ApplyRatingRule(loserRating, winnerRating);
    ++(online[0] ? online[0]->GamesLost : rec[0].GamesLost);
    ++(online[1] ? online[1]->GamesWon : rec[1].GamesWon);
    ++m_Counters.resultsRecorded;
    for (int i = 0; i < 2; ++i) {
        if (online[i] != nullptr) {
            m_Standings.Set(online[i]->Name(), online[i]->GamesWon, online[i]->GamesLost,
                            online[i]->Rating);
            SendUpdtGmrRslts(online[i]);
            continue;
        }
        m_Standings.Set(*names[i], rec[i].GamesWon, rec[i].GamesLost, rec[i].Rating);
        if (!db.UpdatePlayerRecord(*names[i], rec[i].GamesWon, rec[i].GamesLost, rec[i].Rating))
            m_Log.LogError("\r\nRecordByNames, UpdatePlayerRecord Failed [%s]", names[i]->c_str());
    }
}

void CGmsSvr::StoreFinishedGame(const Replay& game) {
    if (m_Archive.Store(game) == 0)
        m_Log.LogError("\r\nReferee: the game of [%s] and [%s] could not be archived",
                       game.player.c_str(), game.opponent.c_str());
}
