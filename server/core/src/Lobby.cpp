// Lobby services: chat, in-game status, offers and player information.
#include "server/GmsSvr.h"

// Lobby requests from identified clients are forwarded to other clients. Chat goes to every
// identified client that is not in a game, except the sender. A status change goes to everyone
// else, and offers and their withdrawals go to the addressed gamer carrying the sender's GmrIdx. A
// player-info request is answered with the target's losses and wins. A target that cannot be found
// is ignored and the packet still succeeds.
bool CGmsSvr::ProcChatText(ClientData* pCD, const char* p, int len) {
    SendToAllClients(Pckt::ChatText, len, p, pCD, true);
    return true;
}

bool CGmsSvr::ProcChgdInGmeStat(ClientData* pCD, const char* p, int len) {
    m_Log.LogCommentary("\r\nProcChgdInGmeStat [%s]", pCD->IpAddr);
    if (len != 1) {
        m_Log.LogError("\r\nProcChgdInGmeStat failed");
        return false;
    }
    // The byte is stored as it arrives; only 0 takes the client back to the lobby, leaving any
    // pairing and clearing its opponent.
    pCD->InGame = static_cast<uint8_t>(p[0]);
    if (pCD->InGame == 0) {
        m_Pairings.Leave(SlotOf(pCD));
        pCD->pGmeOpnt = nullptr; // back in the lobby
    }
    char payload[UPDT_IN_GAME_SZ];
    BuildUpdtGmrInGme(pCD->GmrIdx, pCD->InGame, payload);
    SendToAllClients(Pckt::UpdtGmrInGme, UPDT_IN_GAME_SZ, payload, pCD, false);
    return true;
}

bool CGmsSvr::ProcSendOffer(ClientData* pCD, const char* p, int len) {
    m_Log.LogCommentary("\r\nProcSendOffer, Find recipient");
    uint16_t idx = 0;
    ClientData* recipient = ParseGmrIdx(p, len, &idx) ? FindByGmrIdx(idx) : nullptr;
    // An offer to a gamer who has left, or an unparsable index, is dropped without failing the
    // sender.
    if (recipient == nullptr)
        return true;
    char payload[GMR_IDX_SZ];
    PutU16(payload, pCD->GmrIdx);
    if (!SendTo(recipient, Pckt::RecvOffer, GMR_IDX_SZ, payload)) {
        m_Log.LogError("\r\nProcSendOffer failed, From [%s], To [%s]", pCD->UserName,
                       recipient->UserName);
        RemoveClient(recipient);
    }
    return true;
}

bool CGmsSvr::ProcRemoveOffer(ClientData* pCD, char type, const char* p, int len) {
    uint16_t idx = 0;
    if (!ParseGmrIdx(p, len, &idx)) {
        m_Log.LogError("\r\nProcRemoveOffer [%c] failed, Bad Length [%d]", type, len);
        return false;
    }
    m_Log.LogCommentary("\r\nProcRemoveOffer [%c], Find recipient", type);
    ClientData* recipient = FindByGmrIdx(idx);
    if (recipient == nullptr)
        return true;
    char payload[GMR_IDX_SZ];
    PutU16(payload, pCD->GmrIdx);
    if (!SendTo(recipient, type, GMR_IDX_SZ, payload)) {
        m_Log.LogError("\r\nProcRemoveOffer [%c] failed, To [%s], From [%s]", type,
                       recipient->UserName, pCD->UserName);
        RemoveClient(recipient);
    }
    return true;
}

bool CGmsSvr::ProcGetPlyrInfo(ClientData* pCD, const char* p, int len) {
    uint16_t idx = 0;
    if (!ParseGmrIdx(p, len, &idx)) {
        m_Log.LogError("\r\nProcGetPlyrInfo failed, Len ok [%d]", 0);
        return false;
    }
    const ClientData* player = FindByGmrIdx(idx);
    if (player == nullptr)
        return true;
    char payload[TWO_U16_SZ];
    // Losses come first and wins second in the answer.
    BuildTwoU16(player->GamesLost, player->GamesWon, payload);
    if (!SendTo(pCD, Pckt::GetPlyrInfo, TWO_U16_SZ, payload)) {
        m_Log.LogError("\r\nProcGetPlyrInfo failed, Len ok [%d]", 1);
        return false;
    }
    return true;
}
