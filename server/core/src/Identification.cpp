// The packet dispatcher and the identification of a new connection.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <cstring>

// Each packet goes to one of two dispatchers, chosen by whether its connection has identified
// itself. An unidentified connection may send only a register or log-in token, its user name and
// its password. The packet that completes that set calls BecomeIdentified, which sends the
// newcomer the current gamer list and announces it to the others. Registration and log-in consult
// the throttle and the player database, and a refusal answers with a one-byte LoginFailed code. A
// false return from any handler makes ProcessReceived stop at that packet.
bool CGmsSvr::ProcSinglePckt(int slot) {
    ClientData* pCD = &m_Clients[slot];
    // A nested removal may have freed the slot while earlier packets of this read were handled.
    if (!pCD->InUse)
        return false;
    return pCD->Identified ? ProcIdentifiedPckt(pCD) : ProcUnidentifiedPckt(pCD);
}

// The password step needs a name and a token already set, so the order is token and name first, in
// either order, and the password last.
bool CGmsSvr::ProcUnidentifiedPckt(ClientData* pCD) {
    const char* p = pCD->TC.pPckt;
    const int len = pCD->TC.PcktLen;
    bool ok = false;
    switch (pCD->TC.PcktType) {
    case Pckt::RegisterToken:
        ok = ProcAuthentication(p, len, REG_TOKEN, &pCD->Reg);
        break;
    case Pckt::LoginToken:
        ok = ProcAuthentication(p, len, LOGIN_TOKEN, &pCD->Exst);
        break;
    case Pckt::UserName:
        ok = ProcUserName(pCD, p, len);
        break;
    case Pckt::Password:
        ok = ProcPassword(pCD, p, len);
        break;
    default:
        return false;
    }
    // For example, RegisterToken, UserName and then Password: BecomeIdentified runs while the
    // Password packet is handled, and its result becomes the packet's result.
    if (ok && (pCD->Reg || pCD->Exst) && pCD->NameOk && pCD->PswdOk)
        ok = BecomeIdentified(pCD);
    return ok;
}

bool CGmsSvr::ProcIdentifiedPckt(ClientData* pCD) {
    const char type = pCD->TC.PcktType;
    const char* p = pCD->TC.pPckt;
    const int len = pCD->TC.PcktLen;
    // Checked before the switch, so every type in the in-game range is relayed, whatever the
    // switch below lists.
    if (Pckt::InGameRange(type))
        return ProcRelayDTR(pCD, type, p, len);
    switch (type) {
    case Pckt::HeartBeat:
        pCD->HeartBeat = 1;
        // Only the first heart beat may announce the extensions.
        if (!pCD->FirstBeatSeen && len > 1)
            ProcAnnouncement(pCD, p, len);
        pCD->FirstBeatSeen = 1;
        return true;
    case Ext::Letter:
        return ProcExtension(pCD, p, len);
    case Pckt::ChatText:
        return ProcChatText(pCD, p, len);
    case Pckt::InGame:
        return ProcChgdInGmeStat(pCD, p, len);
    case Pckt::Offer:
        // ProcSendOffer treats an unparsable index as an unknown recipient and succeeds. This
        // length check is what makes a malformed offer fail the packet.
        if (len != GMR_IDX_SZ) {
            m_Log.LogError("\r\nProcSendOffer failed, Bad Length [%d]", len);
            return false;
        }
        return ProcSendOffer(pCD, p, len);
    case Pckt::RemoveSentOffer:
    case Pckt::FilterRcvdOffer:
    case Pckt::RemoveRcvdOffer:
        return ProcRemoveOffer(pCD, type, p, len);
    case Pckt::GetPlyrInfo:
        return ProcGetPlyrInfo(pCD, p, len);
    // An unknown type fails the packet. In FdRead that removes an identified client.
    default:
        return false;
    }
}

// Matches only the exact length and bytes of the token, so a longer packet with the token as its
// prefix fails.
bool CGmsSvr::ProcAuthentication(const char* p, int len, std::string_view token, uint8_t* flag) {
    *flag = 0;
    if (static_cast<size_t>(len) == token.size() && std::memcmp(p, token.data(), token.size()) == 0)
        *flag = 1;
    else
        m_Log.LogError("\r\n\r\nProcAuthentication failed, [%.*s]", static_cast<int>(token.size()),
                       token.data());
    return *flag != 0;
}

bool CGmsSvr::ProcUserName(ClientData* pCD, const char* p, int len) {
    // Cleared first, so a rejected name withdraws an earlier accepted one.
    pCD->NameOk = 0;
    // A NUL inside the name could be neither stored nor compared faithfully.
    if (len < MIN_USER_NAME || len > MAX_USER_NAME ||
        std::memchr(p, '\0', static_cast<size_t>(len)) != nullptr) {
        m_Log.LogError("\r\nProcUserName, Length [%d]", len);
        return false;
    }
    const std::string_view name(p, static_cast<size_t>(len));
    std::memset(pCD->UserName, 0, sizeof pCD->UserName);
    pCD->AlreadyLoggedIn = 0;
    // A duplicate is only noted here, against every other slot in use. ProcLogIn refuses it later,
    // while registration does not look at this flag.
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const ClientData& other = m_Clients[i];
        if (&other != pCD && other.InUse && UserNamesMatch(other.Name(), name))
            pCD->AlreadyLoggedIn = 1;
    }
    pCD->NameOk = 1;
    std::memcpy(pCD->UserName, p, static_cast<size_t>(len));
    return true;
}

void CGmsSvr::LogPasswordFailure(const ClientData* pCD, int len) {
    m_Log.LogError("\r\nProcPassword Failed, (Len %d, PSWD_LEN %d, Reg %d, Exst %d)", len, PSWD_LEN,
                   pCD->Reg, pCD->Exst);
}

// Counts the refusal, sends the one-byte code and returns false, so the Password packet fails.
bool CGmsSvr::RefuseLogin(ClientData* pCD, char code, int len) {
    ++m_Counters.loginsRefused;
    SendTo(pCD, Pckt::LoginFailed, 1, &code);
    LogPasswordFailure(pCD, len);
    return false;
}

// PswdOk is cleared first, so a failed password withdraws an earlier success. If both tokens were
// accepted, registration is chosen.
bool CGmsSvr::ProcPassword(ClientData* pCD, const char* p, int len) {
    pCD->PswdOk = 0;
    if (len < MIN_PASSWORD || len > MAX_PASSWORD || !pCD->NameOk || (!pCD->Reg && !pCD->Exst)) {
        LogPasswordFailure(pCD, len);
        return false;
    }
    const std::string_view password(p, static_cast<size_t>(len));
    return pCD->Reg ? ProcRegistration(pCD, len, password) : ProcLogIn(pCD, len, password);
}

// Order of checks: the address back-off, the address's registration limit, an existing record with
// this name, then the insert. Only a successful insert is counted against the registration limit.
bool CGmsSvr::ProcRegistration(ClientData* pCD, int len, std::string_view password) {
    // Refused as a taken name: the client shows that under "Registration Failed".
    if (m_Throttle.AddressBackingOff(pCD->IpAddr))
        return RefuseLogin(pCD, LOGIN_FAILED_NAME_TAKEN, len);
    if (m_Throttle.RegistrationLimited(pCD->IpAddr)) {
        m_Log.LogError("\r\nRegistration refused, [%s] made %d new accounts within %d min",
                       pCD->IpAddr, m_Throttle.Settings().RegsPerWindow,
                       static_cast<int>(m_Throttle.Settings().RegWindowMs / 60000));
        const char code = LOGIN_FAILED_NAME_TAKEN;
        // Counted and answered like RefuseLogin but without the password-failure log line, since
        // the limit message above has already been logged.
        ++m_Counters.loginsRefused;
        SendTo(pCD, Pckt::LoginFailed, 1, &code);
        return false;
    }
    PlayerRecord rec{};
    if (CDatabase(m_Log, m_DbDir, &m_Index).GetPlayerRecord(pCD->Name(), &rec))
        return RefuseLogin(pCD, LOGIN_FAILED_NAME_TAKEN, len);
    pCD->GamesWon = 0;
    pCD->GamesLost = 0;
    pCD->Rating = NEW_PLAYER_RATING;
    pCD->InGame = 0;
    if (!CDatabase(m_Log, m_DbDir, &m_Index).AddPlayerRecord(pCD->Name(), password, pCD->Rating)) {
        m_Log.LogError("\r\nProcPassword, AddPlayerRecord Failed");
        return RefuseLogin(pCD, LOGIN_FAILED_NAME_TAKEN, len);
    }
    m_Throttle.Registered(pCD->IpAddr);
    PublishRegistration(pCD);
    m_Log.LogCommentary("\r\nAddPlayerRecord, [%s]", pCD->UserName);
    pCD->PswdOk = 1;
    return true;
}

// Order of checks: the back-off, a duplicate log-in, the record lookup, then the password
// verifier. Only the last two report failures to the throttle; the flag passed says whether the
// name was known.
bool CGmsSvr::ProcLogIn(ClientData* pCD, int len, std::string_view password) {
    // While backing off the password is not even looked at, and the answer is a wrong
    // password's, so that a guess tells nothing.
    if (m_Throttle.LoginBlocked(pCD->IpAddr, pCD->Name()))
        return RefuseLogin(pCD, LOGIN_FAILED_PASSWORD, len);
    if (pCD->AlreadyLoggedIn)
        return RefuseLogin(pCD, LOGIN_FAILED_LOGGED_IN, len);
    PlayerRecord rec{};
    if (!CDatabase(m_Log, m_DbDir, &m_Index).GetPlayerRecord(pCD->Name(), &rec)) {
        m_Throttle.LoginFailed(pCD->IpAddr, pCD->Name(), false);
        return RefuseLogin(pCD, LOGIN_FAILED_UNKNOWN_USER, len);
    }
    if (!CheckPasswordVerifier(password, rec.Pswd)) {
        m_Throttle.LoginFailed(pCD->IpAddr, pCD->Name(), true);
        return RefuseLogin(pCD, LOGIN_FAILED_PASSWORD, len);
    }
    m_Throttle.LoginSucceeded(pCD->IpAddr);
    // The stored spelling replaces the typed one.
    std::memset(pCD->UserName, 0, sizeof pCD->UserName);
    // strnlen bounds the copy by RECORD_NAME_SZ even if the stored name has no terminator.
    std::memcpy(pCD->UserName, rec.UserName, strnlen(rec.UserName, RECORD_NAME_SZ));
    pCD->GamesWon = rec.GamesWon;
    pCD->GamesLost = rec.GamesLost;
    pCD->Rating = rec.Rating;
    pCD->InGame = 0;
    pCD->PswdOk = 1;
    return true;
}

// Packs one AddGamer packet for each identified client, the newcomer included since
// BecomeIdentified has already set its flag, and then sends them all with one SendData. This goes
// around SendTo, so it is never deferred to a batch flush, and the counters are updated here
// instead.
bool CGmsSvr::SendDatabaseToClient(ClientData* pCD) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const ClientData* entry = &m_Clients[i];
        if (!entry->InUse || !entry->Identified)
            continue;
        char buf[GAMER_ID_MAX_SZ];
        int len = 0;
        if (!GamerIdToBuf(&m_Log, GamerEntry(entry), buf, &len) ||
            !LoadPcktInSendBuf(m_Log, &pCD->Sckt, &pCD->TC, Pckt::AddGamer, len, buf)) {
            m_Log.LogError("\r\nSendDatabaseToClient [%s] - Failed", pCD->IpAddr);
            return false;
        }
        ++m_Counters.packetsOut;
        m_Counters.bytesOut += WireBytes(len);
    }
    return SendData(m_Log, &pCD->Sckt, &pCD->TC);
}

bool CGmsSvr::BecomeIdentified(ClientData* pCD) {
    // Identified is set before the list is sent so the newcomer finds its own entry in it.
    // HeartBeat is set so that the next heart-beat check does not drop it before its first beat.
    pCD->Identified = 1;
    pCD->HeartBeat = 1;
    const bool success = SendDatabaseToClient(pCD);
    if (success) {
        char buf[GAMER_ID_MAX_SZ];
        int len = 0;
        // Only after the newcomer's list has been sent are the others told about it;
        // SendToAllClients skips the newcomer itself.
        if (GamerIdToBuf(&m_Log, GamerEntry(pCD), buf, &len))
            SendToAllClients(Pckt::AddGamer, len, buf, pCD, false);
    }
    m_Log.LogCommentary("\r\nClient initialized (Success %d), [%s] user, Username [%s], GamesWon "
                        "%d, GamesLost %d, Rating %d, InGame %d",
                        success ? 1 : 0, pCD->Exst ? "Existing" : "Just Registered", pCD->UserName,
                        pCD->GamesWon, pCD->GamesLost, pCD->Rating, pCD->InGame);
    return success;
}
