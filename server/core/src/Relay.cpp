// Game pairing, the in-game relay and end-of-game codes as they reach the server, and the one
// path by which a result is recorded. The games themselves are the pairings'.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <cstring>

namespace {

void CopyName(char (&dst)[15], const ClientData* from) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, from->UserName, strnlen(from->UserName, sizeof dst - 1));
}

} // namespace

bool CGmsSvr::ProcRelayDTR(ClientData* pCD, char type, const char* p, int len) {
    bool ok;
    if (type == Pckt::InitGame)
        ok = InitGame(pCD, p, len);
    else if (type == Pckt::EndGame)
        ok = EndGameRlyMsg(pCD, p, len);
    else
        ok = RelayMsg(pCD, type, p, len);
    if (!ok)
        m_Log.LogError("\r\nProcRelayDTR failed, MsgType %c", type);
    return ok;
}

bool CGmsSvr::InitGame(ClientData* pCD, const char* p, int len) {
    auto failed = [&] {
        m_Log.LogError("\r\nInitGame failed, pGmeOpnt %d, Len %d", pCD->pGmeOpnt ? 0 : 1, len);
        return false;
    };
    if (pCD->pGmeOpnt != nullptr) {
        const char reason = INIT_FAILED_ALREADY_PAIRED;
        return SendTo(pCD, Pckt::InitGameFailed, 1, &reason) || failed();
    }
    uint16_t idx = 0;
    if (!ParseGmrIdx(p, len, &idx))
        return failed();

    bool paired = false;
    ClientData* offerer = FindByGmrIdx(idx);
    // Only another identified player who is free in the lobby can be paired: a player paired
    // with himself or with a connection that holds no record could win results unopposed.
    if (offerer != nullptr && offerer != pCD && offerer->Identified &&
        offerer->pGmeOpnt == nullptr && offerer->InGame == 0 && offerer->GameId == 0 &&
        pCD->GameId == 0) {
        // Players do not watch while they play.
        for (ClientData* player : {pCD, offerer}) {
            if (player->WatchingId != 0)
                m_Pairings.StopWatching(SlotOf(player), Ext::EndStopped,
                                        "You started a game of your own");
        }
        pCD->pGmeOpnt = offerer;
        offerer->pGmeOpnt = pCD;
        CopyName(pCD->OpntName, offerer);
        CopyName(offerer->OpntName, pCD);
        pCD->RsltRecorded = 0;
        offerer->RsltRecorded = 0;
        char payload[GMR_IDX_SZ];
        PutU16(payload, pCD->GmrIdx);
        if (SendTo(offerer, Pckt::InitGame, GMR_IDX_SZ, payload)) {
            // The player who accepted the offer breaks.
            m_Pairings.Open(SlotOf(pCD), SlotOf(offerer));
            return true;
        }
        RemoveClient(offerer);
        paired = true;
    }
    m_Log.LogError("\r\nInit game failed, Suc %d", paired ? 1 : 0);
    pCD->pGmeOpnt = nullptr;
    const char reason = paired ? INIT_FAILED_OFFERER_LOST : INIT_FAILED_OFFERER_UNAVAILABLE;
    return SendTo(pCD, Pckt::InitGameFailed, 1, &reason) || failed();
}

// A packet that must wait for the referee stays where it is: the connection stalls.
bool CGmsSvr::Proceed(ClientData* pCD, CPairings::Verdict verdict) {
    if (verdict == CPairings::Verdict::Wait)
        pCD->Stalled = 1;
    return verdict != CPairings::Verdict::Fault;
}

bool CGmsSvr::RelayMsg(ClientData* pCD, char type, const char* p, int len) {
    return Proceed(pCD, m_Pairings.Relay(SlotOf(pCD), type, p, len));
}

bool CGmsSvr::EndGameRlyMsg(ClientData* pCD, const char* p, int len) {
    if (len != 1 || pCD->pGmeOpnt == nullptr) {
        m_Log.LogError("\r\nEndGameRlyMsg fail, Len %d, Valid Ptr %d", len, pCD->pGmeOpnt ? 1 : 0);
        return false;
    }
    const char code = p[0];
    if (code != END_WON_OPPONENT_PRESENT && code != END_WON_OPPONENT_GONE && code != END_NO_WIN) {
        m_Log.LogError("\r\nEndGameRlyMsg, unknown data %c", code);
        return false;
    }
    // The code is only the client's claim: the game as the referee follows it decides what it
    // is worth, and one result per pairing at most is recorded.
    return Proceed(pCD, m_Pairings.Claim(SlotOf(pCD), code));
}

int CGmsSvr::OnlineSlot(std::string_view name) const {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const ClientData& c = m_Clients[i];
        // Only an identified player holds a record that a result can be written to.
        if ((c.InUse || c.Leaving) && c.Identified && c.Name() == name)
            return i;
    }
    return -1;
}

// A result, each player online under that name or on file: the rating rule, won and lost, the
// counters and the standings, the records of those offline, then "V" for the loser and the
// winner, in that order, to everyone.
void CGmsSvr::RecordResult(const std::string& loserName, const std::string& winnerName) {
    const std::string* names[2] = {&loserName, &winnerName};
    const int slots[2] = {OnlineSlot(loserName), OnlineSlot(winnerName)};
    ClientData* online[2] = {slots[0] >= 0 ? &m_Clients[slots[0]] : nullptr,
                             slots[1] >= 0 ? &m_Clients[slots[1]] : nullptr};
    PlayerRecord rec[2]{};
    CDatabase db(m_Log, m_DbDir, &m_Index);
    for (int i = 0; i < 2; ++i) {
        if (online[i] == nullptr && !db.GetPlayerRecord(*names[i], &rec[i])) {
            m_Log.LogError("\r\nProcGameRst, GetPlayerRecord Failed [%s]", names[i]->c_str());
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
            continue;
        }
        m_Standings.Set(*names[i], rec[i].GamesWon, rec[i].GamesLost, rec[i].Rating);
        if (!db.UpdatePlayerRecord(*names[i], rec[i].GamesWon, rec[i].GamesLost, rec[i].Rating))
            m_Log.LogError("\r\nProcGameRst, UpdatePlayerRecord Failed [%s]", names[i]->c_str());
    }
    // Read before sending: a failed send removes its client, which is deferred inside the
    // pairings' verbs but not elsewhere.
    char payloads[2][TWO_U16_SZ];
    for (int i = 0; i < 2; ++i) {
        if (online[i] != nullptr)
            BuildTwoU16(online[i]->GmrIdx, online[i]->Rating, payloads[i]);
    }
    for (int i = 0; i < 2; ++i) {
        if (online[i] != nullptr)
            SendToAllClients(Pckt::UpdtGmrRslts, TWO_U16_SZ, payloads[i], nullptr, false);
    }
}

void CGmsSvr::AnnounceInGame(int slot) {
    const ClientData& pCD = m_Clients[slot];
    char payload[UPDT_IN_GAME_SZ];
    BuildUpdtGmrInGme(pCD.GmrIdx, pCD.InGame, payload);
    SendToAllClients(Pckt::UpdtGmrInGme, UPDT_IN_GAME_SZ, payload, &pCD, false);
}

void CGmsSvr::StoreFinishedGame(const Replay& game) {
    if (m_Archive.Store(game) == 0)
        m_Log.LogError("\r\nReferee: the game of [%s] and [%s] could not be archived",
                       game.player.c_str(), game.opponent.c_str());
}
