// Game pairing, the in-game relay, end-of-game codes and result recording.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <cstring>

namespace {

bool IsMutual(const ClientData* pCD) {
    const ClientData* partner = pCD->pGmeOpnt;
    return partner != nullptr && partner->InUse && partner->pGmeOpnt == pCD;
}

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
        offerer->pGmeOpnt == nullptr && offerer->InGame == 0) {
        // Players do not watch while they play.
        for (ClientData* player : {pCD, offerer}) {
            if (player->WatchingId != 0)
                StopWatching(player, Ext::EndStopped, "You started a game of your own");
        }
        pCD->pGmeOpnt = offerer;
        offerer->pGmeOpnt = pCD;
        CopyName(pCD->OpntName, offerer);
        CopyName(offerer->OpntName, pCD);
        pCD->RsltRecorded = 0;
        offerer->RsltRecorded = 0;
        // The player who accepted the offer breaks.
        OpenRefereedGame(pCD, offerer);
        char payload[GMR_IDX_SZ];
        PutU16(payload, pCD->GmrIdx);
        if (SendTo(offerer, Pckt::InitGame, GMR_IDX_SZ, payload))
            return true;
        RemoveClient(offerer);
        paired = true;
    }
    m_Log.LogError("\r\nInit game failed, Suc %d", paired ? 1 : 0);
    pCD->pGmeOpnt = nullptr;
    const char reason = paired ? INIT_FAILED_OFFERER_LOST : INIT_FAILED_OFFERER_UNAVAILABLE;
    return SendTo(pCD, Pckt::InitGameFailed, 1, &reason) || failed();
}

bool CGmsSvr::RelayMsg(ClientData* pCD, char type, const char* p, int len) {
    if (KeepForAbsent(pCD, type, p, len))
        return true;
    ClientData* partner = pCD->pGmeOpnt;
    if (partner == nullptr) {
        m_Log.LogError("\r\nPartner mismatch 2");
        return false;
    }
    if (!partner->InUse) {
        m_Log.LogError("\r\nPartner disconnect");
    } else if (partner->pGmeOpnt != pCD) {
        m_Log.LogError("\r\nPartner mismatch 1 (*)");
    } else if (SendTo(partner, type, len, p)) {
        NoteRelayed();
        FollowRelayed(pCD, type, p, len);
        return true;
    } else {
        m_Log.LogError("\r\nRelayMsg failed, RemoveClient(pGO)");
        RemoveClient(partner);
    }
    const char first = pCD->OpntName[0];
    if (SendTo(pCD, Pckt::RelayFailed, 1, &first))
        return true;
    m_Log.LogError("\r\nInform pCD RelayFailed failed");
    return false;
}

void CGmsSvr::NotifyPartnerOfEnd(ClientData* pCD, char code) {
    if (!IsMutual(pCD))
        return;
    ClientData* partner = pCD->pGmeOpnt;
    const char payload = 'A';
    if (SendTo(partner, Pckt::EndGame, 1, &payload))
        return;
    if (code == END_WON_OPPONENT_PRESENT)
        m_Log.LogError("\r\nEndGameRlyMsg, Send pGmeOpnt fail 1");
    else
        m_Log.LogError("\r\nEndGameRlyMsg, Send pGmeOpnt fail 2");
    RemoveClient(partner);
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
    if (code == END_NO_WIN) {
        CountEndOfGame(code);
        NoteConcession(pCD);
        NotifyPartnerOfEnd(pCD, code);
        return true;
    }
    // The code is only the client's claim: the referee decides what it is worth, and one
    // result per pairing at most is recorded.
    if (pCD->RsltRecorded) {
        m_Log.LogError("\r\nEndGameRlyMsg, result already recorded [%s]", pCD->UserName);
        if (code != END_WON_OPPONENT_GONE)
            NotifyPartnerOfEnd(pCD, code);
        return true;
    }
    return ProcClaim(pCD, code);
}

void CGmsSvr::SendUpdtGmrRslts(const ClientData* pCD) {
    char payload[TWO_U16_SZ];
    BuildTwoU16(pCD->GmrIdx, pCD->Rating, payload);
    SendToAllClients(Pckt::UpdtGmrRslts, TWO_U16_SZ, payload, nullptr, false);
}

void CGmsSvr::RecordConnectedLoss(ClientData* loser, ClientData* winner) {
    ApplyRatingRule(loser->Rating, winner->Rating);
    ++loser->GamesLost;
    ++winner->GamesWon;
    // Sent in this order; a failed send may remove either player, so read both first.
    char loserPayload[TWO_U16_SZ];
    char winnerPayload[TWO_U16_SZ];
    BuildTwoU16(loser->GmrIdx, loser->Rating, loserPayload);
    BuildTwoU16(winner->GmrIdx, winner->Rating, winnerPayload);
    SendToAllClients(Pckt::UpdtGmrRslts, TWO_U16_SZ, loserPayload, nullptr, false);
    SendToAllClients(Pckt::UpdtGmrRslts, TWO_U16_SZ, winnerPayload, nullptr, false);
    PublishResult(loser, winner);
}

void CGmsSvr::ProcGameRst(ClientData* loserLink, ClientData* winner) {
    winner->RsltRecorded = 1;
    if (loserLink->InUse && loserLink->pGmeOpnt == winner) {
        loserLink->RsltRecorded = 1;
        RecordConnectedLoss(loserLink, winner);
        return;
    }
    const std::string_view loserName(winner->OpntName, strnlen(winner->OpntName, 15));
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        ClientData* other = &m_Clients[i];
        // Only an identified player holds a record that his loss can be written to.
        if (other->InUse && other->Identified && other->Name() == loserName) {
            RecordConnectedLoss(other, winner);
            return;
        }
    }
    PlayerRecord rec{};
    if (!CDatabase(m_Log, m_DbDir, &m_Index).GetPlayerRecord(loserName, &rec)) {
        m_Log.LogError("\r\nProcGameRst, GetPlayerRecord Failed [%s]", winner->OpntName);
        return;
    }
    ApplyRatingRule(rec.Rating, winner->Rating);
    ++rec.GamesLost;
    ++winner->GamesWon;
    if (!CDatabase(m_Log, m_DbDir, &m_Index)
             .UpdatePlayerRecord(loserName, rec.GamesWon, rec.GamesLost, rec.Rating))
        m_Log.LogError("\r\nProcGameRst, UpdatePlayerRecord Failed [%s]", winner->OpntName);
    PublishResult(rec, winner);
    SendUpdtGmrRslts(winner);
}
