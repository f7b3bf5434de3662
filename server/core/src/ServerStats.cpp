// What the server publishes about itself: the standings kept up to date, the counters, and
// the questions the web pages ask of the client table.
#include "server/GmsSvr.h"

const ClientData* CGmsSvr::OnlinePlayer(std::string_view name) const {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const ClientData& c = m_Clients[i];
        if (c.InUse && c.Identified && UserNamesMatch(c.Name(), name))
            return &c;
    }
    return nullptr;
}

const ClientData* CGmsSvr::GamePartner(const ClientData* pCD) const {
    const ClientData* partner = pCD->pGmeOpnt;
    if (!pCD->InUse || !pCD->Identified || partner == nullptr || !partner->InUse ||
        partner->pGmeOpnt != pCD || pCD->RsltRecorded || partner->RsltRecorded)
        return nullptr;
    return partner;
}

int CGmsSvr::PlayersInGames() const {
    int count = 0;
    for (int i = 0; i < MAX_CLIENTS; ++i)
        count += GamePartner(&m_Clients[i]) != nullptr;
    return count;
}

void CGmsSvr::PublishRegistration(const ClientData* pCD) {
    ++m_Counters.registrations;
    m_Standings.Set(pCD->Name(), pCD->GamesWon, pCD->GamesLost, pCD->Rating);
}
