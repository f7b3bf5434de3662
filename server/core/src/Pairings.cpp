// The online games: pairing, the relay gate, claims and results, the rejoin hold, watchers.
#include "server/Pairings.h"

#include "game/ReentryGuard.h"
#include "net/Extensions.h"
#include "net/Packets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Bounds m_Outcomes: NoteOutcome evicts an entry once this many names are stored.
constexpr size_t kMaxOutcomes = 1000;

char SideChar(int side) {
    // Any side other than 0 maps to '1'.
    return side == 0 ? '0' : '1';
}

bool IsTableInput(char type) {
    // These three are the inputs the referee simulates and counts in g.sent. Arrows and chat pass
    // without reaching the table.
    return type == Pckt::MoveData || type == Pckt::CueBallPos || type == Pckt::PlyrTimeOut;
}

void CopyName(char (&dst)[15], const ClientData& from) {
    std::memset(dst, 0, sizeof dst);
    // Copies at most 14 bytes into the zeroed array, so the result ends in a NUL; longer names are
    // cut short.
    std::memcpy(dst, from.UserName, strnlen(from.UserName, sizeof dst - 1));
}

bool IsMutual(const ClientData& pCD) {
    const ClientData* partner = pCD.pGmeOpnt;
    // True only when both ClientData point at each other and the partner's slot is in use.
    return partner != nullptr && partner->InUse && partner->pGmeOpnt == &pCD;
}

// The packet as a conforming client sends it: its length and form.
bool WellFormed(char type, const char* p, int len) {
    switch (type) {
    case Pckt::MoveData: {
        MoveDataMsg m{};
        return ParseMoveData(p, len, &m);
    }
    case Pckt::CueBallPos:
    case Pckt::ArrowPosition: {
        PixelPoint at{};
        return ParsePixelPoint(p, len, &at);
    }
    case Pckt::PlyrTimeOut:
    case Pckt::GameAccepted:
    case Pckt::GameRefused:
        return len == 1;
    case Pckt::ChatTextP2P:
        return IsValidChatTextP2P(p, len);
    // Every other type, including ones this server does not know, counts as malformed, and Gate
    // faults it.
    default:
        return false;
    }
}

} // namespace

quellin::TableInput TableInputOf(int side, char type, const char* p, int len) {
    // A Shot carries aim, power and the two spins. A Place carries the point followed by three
    // zeros. Every other type becomes a TimeOut with no args.
    quellin::TableInput in;
    in.side = static_cast<uint8_t>(side);
    if (type == Pckt::MoveData) {
        MoveDataMsg m{};
        ParseMoveData(p, len, &m);
        in.kind = quellin::TableInput::Kind::Shot;
        in.args = {m.AimX, m.AimY, m.Power, m.SideSpin, m.TopSpin};
    } else if (type == Pckt::CueBallPos) {
        PixelPoint at{};
        ParsePixelPoint(p, len, &at);
        in.kind = quellin::TableInput::Kind::Place;
        in.args = {at.X, at.Y, 0, 0, 0};
    } else {
        in.kind = quellin::TableInput::Kind::TimeOut;
    }
    return in;
}

// A verb's sends may fail; the removals they cause wait until the outermost verb returns.
class CPairings::VerbScope {
public:
    explicit VerbScope(CPairings& p) : m_P(p) {
        // The depth counts nesting, because verbs call verbs: ForwardToWatchers inside Relay may
        // call StopWatching.
        ++m_P.m_VerbDepth;
        m_P.m_Host.EnterVerb();
    }
    ~VerbScope() {
        --m_P.m_VerbDepth;
        m_P.m_Host.LeaveVerb();
    }
    VerbScope(const VerbScope&) = delete;
    VerbScope& operator=(const VerbScope&) = delete;

private:
    CPairings& m_P;
};

CPairings::CPairings(IPairingHost& host, NetLog& log, ServerCounters& counters,
                     const ExtensionSettings& settings)
    : m_Host(host), m_Log(log), m_Counters(counters), m_Ext(settings) {}

CPairings::~CPairings() {
    Stop();
}

void CPairings::Start(std::function<void()> wake) {
    // Until Start has run there is no referee, and Open, OnProgress, Stop and Idle return early.
    m_Referee = std::make_unique<CGameReferee>(std::move(wake));
}

void CPairings::Stop() {
    if (!m_Referee)
        return;
    // The referee is stopped before its finished games are taken, so none is lost. The m_Referee
    // check makes a second Stop, such as the one in the destructor, do nothing.
    m_Referee->Stop();
    ArchiveFinishedGames();
    m_Referee.reset();
    m_Pairings.clear();
    m_TotalWatchers = 0;
}

CPairing* CPairings::Find(uint32_t id) {
    const auto found = m_Pairings.find(id);
    return found == m_Pairings.end() ? nullptr : &found->second;
}

CPairing* CPairings::PairingOf(int slot) {
    const ClientData& c = m_Host.Slot(slot);
    // A GameId of 0 means the client is in no game.
    return c.GameId == 0 ? nullptr : Find(c.GameId);
}

bool CPairings::CaughtUp(const CPairing& g, RefereeStatus* status) const {
    RefereeStatus s;
    // True only when the referee knows the game and has applied every input sent to it. *status is
    // written only on true.
    if (!m_Referee || !m_Referee->Status(g.id, s) || s.applied < g.sent)
        return false;
    if (status != nullptr)
        *status = s;
    return true;
}

// A packet waits for the table: the most urgent of waits.
void CPairings::Wait(CPairing& g, int slot) {
    // A slot is listed once, so OnProgress resumes it once.
    if (std::find(g.stalled.begin(), g.stalled.end(), slot) == g.stalled.end())
        g.stalled.push_back(slot);
    m_Referee->SetUrgency(g.id, RefereeUrgency::Claim);
}

// The most urgent wait of the game decides how soon the worker follows it.
void CPairings::Urge(CPairing& g) {
    RefereeUrgency u = RefereeUrgency::Play;
    // The order of precedence is a stalled packet, then a rejoin, then waiting watchers, then
    // plain play.
    if (!g.stalled.empty())
        u = RefereeUrgency::Claim;
    else if (g.rejoinSlot >= 0)
        u = RefereeUrgency::Rejoin;
    else if (!g.pendingWatchers.empty())
        u = RefereeUrgency::Watcher;
    m_Referee->SetUrgency(g.id, u);
}

void CPairings::CheckInvariants(const CPairing& g) const {
    if (!quellin::kStopOnReentry)
        return;
    // Invariants checked: held is set exactly in the Held stage; a held side or a side that left
    // has no slot; a recorded result means Over; a game's watchers never exceed the server's
    // total.
    const bool heldOk = (g.stage == PairingStage::Held) == (g.held >= 0);
    const bool slotsOk = (g.held < 0 || g.slot[g.held] < 0) && (!g.left[0] || g.slot[0] < 0) &&
                         (!g.left[1] || g.slot[1] < 0);
    const bool overOk = !g.resultRecorded || g.stage == PairingStage::Over;
    const bool watchersOk =
        g.watchers.size() + g.pendingWatchers.size() <= static_cast<size_t>(m_TotalWatchers);
    if (!heldOk || !slotsOk || !overOk || !watchersOk)
        quellin::StopOnBrokenRule("Pairings", "a pairing broke its invariants");
}

// --- Opening --------------------------------------------------------------------------------

void CPairings::Open(int breakerSlot, int offererSlot) {
    if (!m_Referee)
        return;
    VerbScope scope(*this);
    ClientData& breaker = m_Host.Slot(breakerSlot);
    ClientData& offerer = m_Host.Slot(offererSlot);
    // The referee assigns the id, and m_Pairings[id] creates the entry. The breaker is side 0 and
    // the offerer side 1.
    const uint32_t id = m_Referee->Open(breaker.Name(), offerer.Name());
    CPairing& g = m_Pairings[id];
    g.id = id;
    const ClientData* players[2] = {&breaker, &offerer};
    for (int side = 0; side < 2; ++side) {
        g.names[side] = std::string(players[side]->Name());
        g.ratings[side] = players[side]->Rating;
        // A side allows watching only when the player allows it and the client supports the watch
        // feature.
        g.allow[side] =
            players[side]->AllowWatchers && (players[side]->ExtFeatures & Ext::FeatureWatch);
        // Tick spends this grace one second at a time while a held player is due to play.
        g.graceLeft[side] = m_Ext.rejoinGraceSeconds;
    }
    g.slot[0] = breakerSlot;
    g.slot[1] = offererSlot;
    breaker.GameId = offerer.GameId = id;
    breaker.GameSide = 0;
    offerer.GameSide = 1;
    CheckInvariants(g);
}

// --- The relay ------------------------------------------------------------------------------

CPairings::Verdict CPairings::Relay(int slot, char type, const char* p, int len) {
    VerbScope scope(*this);
    ClientData& from = m_Host.Slot(slot);
    CPairing* g = PairingOf(slot);
    if (g != nullptr) {
        // Chat needs no table: it passes while a shot is simulated, unless something of the
        // sender's already waits (his connection is then stalled and this is not reached).
        if (type != Pckt::ChatTextP2P && !CaughtUp(*g)) {
            // The Wait verdict stalls the connection. OnProgress resumes the slot once the referee
            // has applied everything sent.
            Wait(*g, slot);
            return Verdict::Wait;
        }
        // Once the partner has left, the packet reaches nobody: the relay answers "U".
        if (!g->left[1 - from.GameSide]) {
            const Verdict gate = Gate(*g, from.GameSide, type, p, len);
            // Any verdict other than Done (a Fault) stops the packet here, and Fault has already
            // marked the sender as conceding.
            if (gate != Verdict::Done)
                return gate;
        }
        // The partner plays on while the other is away: his inputs are kept, relayed to nobody.
        if (g->held == 1 - from.GameSide) {
            // Nothing is sent, since the held side has no connection. The input still reaches the
            // referee and the watchers.
            Follow(*g, from.GameSide, type, p, len);
            CheckInvariants(*g);
            return Verdict::Done;
        }
    }
    const Passed passed = PassOn(slot, type, p, len);
    if (passed == Passed::Failed)
        return Verdict::Fault;
    g = PairingOf(slot);
    // Only a packet that was actually relayed moves the game on. An Answered "U" adds no input, so
    // sent does not change.
    if (passed == Passed::Relayed && g != nullptr) {
        Follow(*g, from.GameSide, type, p, len);
        CheckInvariants(*g);
    }
    return Verdict::Done;
}

// Only what a conforming client sends in the game's state passes: the acceptance or refusal
// from the offerer before the game, placements, shots, time-outs and aim arrows from the player
// to play while the table has not decided, and well-formed chat at any time.
CPairings::Verdict CPairings::Gate(CPairing& g, int side, char type, const char* p, int len) {
    // Checks run in this order: form, chat, answers to the offer, stage, the table's decision,
    // turn. Example: a shot from side 1 while breakerToPlay is true is "out of turn".
    if (!WellFormed(type, p, len))
        return Fault(g, side, type, "a malformed packet");
    if (type == Pckt::ChatTextP2P)
        return Verdict::Done;
    if (type == Pckt::GameAccepted || type == Pckt::GameRefused) {
        if (side != 1 || g.stage != PairingStage::Waiting)
            return Fault(g, side, type, "an answer to no offer");
        return Verdict::Done;
    }
    if (g.stage == PairingStage::Waiting || g.refused)
        return Fault(g, side, type, "an input before the game began");
    RefereeStatus table;
    // Relay has already seen the table caught up for any packet other than chat, and chat returned
    // above, so table is filled here.
    CaughtUp(g, &table);
    if (table.decided)
        return Fault(g, side, type, "an input after the table decided the game");
    if (table.breakerToPlay != (side == 0))
        return Fault(g, side, type, "an input out of turn");
    return Verdict::Done;
}

CPairings::Verdict CPairings::Fault(CPairing& g, int side, char type, const char* why) {
    // The game is not ended here; the concession takes effect when a claim or a close reads
    // conceded.
    ++m_Counters.inputsRefused;
    m_Log.LogError("\r\nReferee: [%s] sent %c in the game against [%s]: %s", g.names[side].c_str(),
                   type, g.names[1 - side].c_str(), why);
    // As a player who left: his partner's "2" stands.
    g.conceded[side] = true;
    return Verdict::Fault;
}

// The relay of the protocol: to a partner who names the sender as his, or "U" to the sender.
CPairings::Passed CPairings::PassOn(int slot, char type, const char* p, int len) {
    ClientData& from = m_Host.Slot(slot);
    ClientData* partner = from.pGmeOpnt;
    if (partner == nullptr) {
        m_Log.LogError("\r\nPartner mismatch 2");
        return Passed::Failed;
    }
    if (!partner->InUse) {
        m_Log.LogError("\r\nPartner disconnect");
    } else if (partner->pGmeOpnt != &from) {
        m_Log.LogError("\r\nPartner mismatch 1 (*)");
    } else {
        // The partner's slot is the pointer's offset from slot 0, which relies on the slots being
        // held in one contiguous array.
        const int partnerSlot = static_cast<int>(partner - &m_Host.Slot(0));
        if (m_Host.SendTo(partnerSlot, type, len, p)) {
            m_Host.NoteRelayed();
            return Passed::Relayed;
        }
        m_Log.LogError("\r\nRelayMsg failed, RemoveClient(pGO)");
    }
    // The one-byte "U" payload is the first character of the sender's stored opponent name.
    const char first = from.OpntName[0];
    if (m_Host.SendTo(slot, Pckt::RelayFailed, 1, &first))
        return Passed::Answered;
    m_Log.LogError("\r\nInform pCD RelayFailed failed");
    return Passed::Failed;
}

// What the relay passed on moves the game on: the offerer's acceptance begins it, placements,
// shots and time-outs go to the referee, and the watchers see them.
void CPairings::Follow(CPairing& g, int side, char type, const char* p, int len) {
    if (type == Pckt::GameAccepted) {
        g.stage = PairingStage::Playing;
        // The start time is in seconds since the epoch. SendHistory later sends it to those who
        // rejoin or watch.
        g.startTime = static_cast<int64_t>(std::time(nullptr));
        m_Referee->Begin(g.id, g.startTime);
        return;
    }
    if (type == Pckt::GameRefused) {
        g.refused = true;
        return;
    }
    if (IsTableInput(type)) {
        // sent rises before the referee gets the input, so CaughtUp stays false until the referee
        // has applied it.
        ++g.sent;
        m_Referee->Input(g.id, TableInputOf(side, type, p, len));
        LogInput(g, side, type, p, len);
    }
    ForwardToWatchers(g, side, type, p, len);
}

void CPairings::LogInput(CPairing& g, int side, char type, const char* p, int len) {
    // Once the log is full, the game can no longer be replayed in full, so Hold and Watch refuse
    // it.
    if (g.inputs.size() >= MAX_LOGGED_INPUTS) {
        g.inputsOverflowed = true;
        return;
    }
    CPairing::Input in;
    in.side = SideChar(side);
    in.letter = type;
    // A time-out travels without its ignored byte, as the extensions describe it.
    in.len = static_cast<uint8_t>(type == Pckt::PlyrTimeOut ? 0 : len);
    std::memcpy(in.payload, p, in.len);
    g.inputs.push_back(in);
}

void CPairings::ForwardToWatchers(CPairing& g, int side, char type, const char* p, int len) {
    // Only table inputs and aim arrows reach watchers; chat and the answers to the offer never do.
    if (g.watchers.empty() || (!IsTableInput(type) && type != Pckt::ArrowPosition))
        return;
    Ext::InputMsg in;
    in.side = SideChar(side);
    in.letter = type;
    in.len = type == Pckt::PlyrTimeOut ? 0 : len;
    std::memcpy(in.payload, p, static_cast<size_t>(in.len));
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildInput(in, buf, sizeof buf);
    if (n == 0)
        return;
    // A send may end a watcher's watching, which edits the list: walk a copy.
    const std::vector<int> watchers = g.watchers;
    for (const int slot : watchers) {
        const ClientData& w = m_Host.Slot(slot);
        if (!w.InUse || w.WatchingId != g.id)
            continue;
        // A watcher who cannot take n more bytes is cut off rather than sent a partial history.
        if (m_Host.Backlogged(slot, n))
            StopWatching(slot, Ext::EndCutOff,
                         "Your connection fell behind the game: you no longer watch it");
        else
            m_Host.SendExt(slot, buf, n);
    }
}

// --- Claims and results ---------------------------------------------------------------------

CPairings::Verdict CPairings::Claim(int slot, char code) {
    VerbScope scope(*this);
    CPairing* g = PairingOf(slot);
    const ClientData& from = m_Host.Slot(slot);
    if (g == nullptr) {
        // The server paired them and lost the game: nothing can bear the claim out.
        ++m_Counters.refereeFaults;
        m_Log.LogError("\r\nReferee: no game for the claim %c [%s]; nothing recorded", code,
                       from.UserName);
        return Verdict::Done;
    }
    // A claim is judged only on a table that has applied every input relayed before it.
    if (!CaughtUp(*g)) {
        Wait(*g, slot);
        return Verdict::Wait;
    }
    Decide(*g, from.GameSide, code);
    CheckInvariants(*g);
    return Verdict::Done;
}

// The table has caught up with everything relayed before the claim.
void CPairings::Decide(CPairing& g, int side, char code) {
    // END_NO_WIN is a concession, taken whatever the table says, and the partner hears EndGame if
    // the pair still point at each other.
    if (code == END_NO_WIN) {
        ++m_Counters.GamesEnded(GameEndKind::Conceded);
        const int slot = g.slot[side];
        Concede(g, side);
        if (slot >= 0)
            NotifyPartnerOfEnd(slot, code);
        return;
    }
    if (g.resultRecorded) {
        m_Log.LogError("\r\nEndGameRlyMsg, result already recorded [%s]", g.names[side].c_str());
        // An opponent-gone claim sends nothing on, because the partner is not there to hear it.
        if (code != END_WON_OPPONENT_GONE && g.slot[side] >= 0)
            NotifyPartnerOfEnd(g.slot[side], code);
        return;
    }
    RefereeStatus table;
    CaughtUp(g, &table);
    if (table.decided) {
        // Example: table.breakerWon is false, so the winner is 1. A claim from side 0 is refused,
        // and TableDecides then records side 1's win if side 1 has no slot.
        const int winner = table.breakerWon ? 0 : 1;
        if (winner == side) {
            Accept(g, side, code);
            return;
        }
        Refuse(g, side, code, "the game was lost on the table");
        TableDecides(g, table);
        return;
    }
    const bool partnerGone = g.conceded[1 - side] || g.left[1 - side];
    // An opponent-gone claim stands on an undecided table only when the partner conceded or left.
    if (code == END_WON_OPPONENT_GONE && partnerGone) {
        Accept(g, side, code);
        return;
    }
    Refuse(g, side, code,
           code == END_WON_OPPONENT_GONE ? "the opponent is still in the game"
                                         : "the game is not decided");
    // A claim the table does not bear out counts as the claimer giving up.
    Concede(g, side);
}

// A concession: to a partner who is held, the win is his at once, as his client would have
// claimed it; to one who is here, his client hears the game is over and claims it.
void CPairings::Concede(CPairing& g, int side) {
    g.conceded[side] = true;
    if (g.held != 1 - side || g.resultRecorded)
        return;
    ++m_Counters.GamesEnded(GameEndKind::OpponentGone);
    g.resultRecorded = true;
    g.stage = PairingStage::Over;
    g.held = -1;
    // RecordResult takes the loser and then the winner, as in Accept.
    m_Host.RecordResult(g.names[side], g.names[1 - side]);
    NoteOutcome(g.names[1 - side],
                "While you were away, " + g.names[side] + " conceded your game: you won");
    g.Leave(1 - side);
    EndWatching(g, Ext::EndGameOver,
                "Game over: " + g.names[1 - side] + " won: " + g.names[side] + " gave up");
    // The conceder may still be seated, in which case the pairing stays open.
    CloseIfBothLeft(g);
}

void CPairings::Refuse(CPairing& g, int side, char code, const char* why) {
    ++m_Counters.claimsRefused;
    m_Log.LogError("\r\nReferee: claim %c by [%s] against [%s] refused: %s", code,
                   g.names[side].c_str(), g.names[1 - side].c_str(), why);
    // The claimer's partner, if he is still seated, hears the game is over.
    if (g.slot[1 - side] >= 0)
        TellGameOver(g, side);
}

void CPairings::Accept(CPairing& g, int side, char code) {
    ++m_Counters.GamesEnded(code == END_WON_OPPONENT_PRESENT ? GameEndKind::Won
                                                             : GameEndKind::OpponentGone);
    g.resultRecorded = true;
    g.stage = PairingStage::Over;
    // Both seated players are marked as having their result recorded.
    for (const int slot : g.slot) {
        if (slot >= 0)
            m_Host.Slot(slot).RsltRecorded = 1;
    }
    if (g.held == 1 - side) {
        g.held = -1;
        NoteOutcome(g.names[1 - side], "While you were away, " + g.names[side] + " won your game");
        g.Leave(1 - side);
    }
    EndWatching(g, Ext::EndGameOver,
                "Game over: " + g.names[side] +
                    (code == END_WON_OPPONENT_PRESENT ? " won on the table"
                                                      : " won: the opponent gave up"));
    m_Host.RecordResult(g.names[1 - side], g.names[side]);
    // After an opponent-gone claim there is no one seated to tell.
    if (code != END_WON_OPPONENT_GONE)
        TellGameOver(g, side);
    CloseIfBothLeft(g);
}

// The table decided for a player who is not at it to claim his win (held, or gone): it is
// recorded for him, as his client would have claimed it.
void CPairings::TableDecides(CPairing& g, const RefereeStatus& table) {
    const int winner = table.breakerWon ? 0 : 1;
    // Acts only while no result is recorded, the table has decided, and the winner has no slot.
    // The win is then counted as OpponentGone, and no EndGame is sent.
    if (g.resultRecorded || !table.decided || g.slot[winner] >= 0)
        return;
    m_Log.LogCommentary("\r\nReferee: [%s] won on the table while away", g.names[winner].c_str());
    Accept(g, winner, END_WON_OPPONENT_GONE);
}

// The side's partner, if he is still in the pairing, hears that the game is over.
void CPairings::TellGameOver(CPairing& g, int side) {
    const int slot = g.slot[1 - side];
    if (slot < 0)
        return;
    ClientData& partner = m_Host.Slot(slot);
    // Sends nothing when the partner has disconnected or moved to another game. A failed send is
    // only logged.
    if (!partner.InUse || partner.GameId != g.id)
        return;
    const char payload = 'A';
    if (!m_Host.SendTo(slot, Pckt::EndGame, 1, &payload))
        m_Log.LogError("\r\nEndGameRlyMsg, Send pGmeOpnt fail 1");
}

void CPairings::NotifyPartnerOfEnd(int slot, char code) {
    ClientData& pCD = m_Host.Slot(slot);
    // This goes by the clients' mutual pointers, not by the pairing's slots.
    if (!IsMutual(pCD))
        return;
    const int partnerSlot = static_cast<int>(pCD.pGmeOpnt - &m_Host.Slot(0));
    const char payload = 'A';
    if (m_Host.SendTo(partnerSlot, Pckt::EndGame, 1, &payload))
        return;
    m_Log.LogError(code == END_WON_OPPONENT_PRESENT ? "\r\nEndGameRlyMsg, Send pGmeOpnt fail 1"
                                                    : "\r\nEndGameRlyMsg, Send pGmeOpnt fail 2");
}

// --- Leaving, holding, rejoining ------------------------------------------------------------

void CPairings::Leave(int slot) {
    VerbScope scope(*this);
    ClientData& pCD = m_Host.Slot(slot);
    CPairing* found = PairingOf(slot);
    // GameId is cleared before any return, so the slot is out of the game whatever follows.
    pCD.GameId = 0;
    if (found == nullptr)
        return;
    CPairing& g = *found;
    const int side = pCD.GameSide;
    std::erase(g.stalled, slot);
    if (g.rejoinSlot == slot) {
        // The hold continues, and Urge lowers the game's urgency now that no rejoin waits.
        g.rejoinSlot = -1; // gone again before he was back: the game still waits
        Urge(g);
        return;
    }
    // This guards against a repeated Leave, a side already held, or a slot the pairing no longer
    // seats.
    if (g.left[side] || g.held == side || g.slot[side] != slot)
        return;
    if (pCD.Dropped && Hold(g, side)) {
        CheckInvariants(g);
        return;
    }
    // Both players are gone now, so the held side is released with a note for his next log-in.
    if (g.held == 1 - side)
        ReleaseHeld(g, "Your opponent " + g.names[side] + " left your game while you were away");
    g.Leave(side);
    RefereeStatus table;
    // If the table has decided for the player who is absent, his win is recorded here.
    if (CaughtUp(g, &table))
        TableDecides(g, table);
    CloseIfBothLeft(g);
    CheckInvariants(g);
    // Pairings with stalled slots or a pending rejoin are kept until OnProgress has dealt with
    // them.
    EraseClosed();
}

// A dropped player's game waits for him when both clients can rejoin, the game is open and he
// has grace left; his partner is told, before everyone hears that he left the lobby.
bool CPairings::Hold(CPairing& g, int side) {
    const int partnerSlot = g.slot[1 - side];
    // A game that has not begun, has no seated partner, has no grace left for this side, has a
    // full input log, or already has a concession or a result is not held.
    if (g.stage != PairingStage::Playing || partnerSlot < 0 || g.graceLeft[side] <= 0 ||
        g.inputsOverflowed || g.conceded[0] || g.conceded[1] || g.resultRecorded)
        return false;
    RefereeStatus table;
    if (CaughtUp(g, &table) && table.decided)
        return false; // the table decides: nothing to come back for
    const ClientData& pCD = m_Host.Slot(g.slot[side]);
    const ClientData& partner = m_Host.Slot(partnerSlot);
    const bool partnerHere = partner.InUse && partner.GameId == g.id && partner.pGmeOpnt == &pCD;
    // Both clients must support rejoining, so the feature bit must be set in both masks.
    const bool bothRejoin = (pCD.ExtFeatures & partner.ExtFeatures & Ext::FeatureRejoin) != 0;
    if (!partnerHere || !bothRejoin)
        return false;
    g.held = side;
    g.stage = PairingStage::Held;
    g.slot[side] = -1;
    m_Log.LogCommentary("\r\nGame of [%s] and [%s] held for [%s]", g.names[0].c_str(),
                        g.names[1].c_str(), g.names[side].c_str());
    char buf[Ext::MaxPayload];
    // The partner is told how many seconds of grace this side has.
    m_Host.SendExt(partnerSlot, buf,
                   Ext::BuildU16(Ext::OpponentDropped, static_cast<uint16_t>(g.graceLeft[side]),
                                 buf, sizeof buf));
    return true;
}

// The side whose game was held will not be back: he leaves the pairing, and hears why when he
// logs in.
void CPairings::ReleaseHeld(CPairing& g, std::string outcome) {
    const int side = g.held;
    g.held = -1;
    // Leaving the Held stage keeps the rule that held is set exactly in that stage.
    if (g.stage == PairingStage::Held)
        g.stage = PairingStage::Playing;
    NoteOutcome(g.names[side], std::move(outcome));
    g.Leave(side);
}

void CPairings::Announced(int slot) {
    VerbScope scope(*this);
    ClientData& pCD = m_Host.Slot(slot);
    for (auto& [id, g] : m_Pairings) {
        // A player is matched by name to the first held game of his that is not already rejoining;
        // other held games are left alone.
        if (g.held < 0 || g.rejoinSlot >= 0 || g.names[g.held] != pCD.Name())
            continue;
        g.rejoinSlot = slot;
        pCD.GameId = id;
        pCD.GameSide = static_cast<uint8_t>(g.held);
        m_Log.LogCommentary("\r\n[%s] is back for the game against [%s]", pCD.UserName,
                            g.names[1 - g.held].c_str());
        RefereeStatus table;
        // Once the table is caught up, the rejoin completes now. Otherwise OnProgress completes it
        // when the referee catches up.
        if (CaughtUp(g, &table))
            ServeWaiting(g, table);
        else
            Urge(g);
        return;
    }
}

std::string CPairings::TakeOutcome(std::string_view name) {
    const auto found = m_Outcomes.find(std::string(name));
    if (found == m_Outcomes.end())
        return {};
    std::string text = std::move(found->second);
    m_Outcomes.erase(found);
    return text;
}

void CPairings::CompleteRejoin(CPairing& g, uint64_t hash) {
    const int slot = g.rejoinSlot;
    g.rejoinSlot = -1;
    const int side = g.held;
    const int partnerSlot = g.slot[1 - side];
    ClientData& back = m_Host.Slot(slot);
    // The rejoin is dropped, but the hold goes on and the grace keeps running.
    if (!back.InUse || back.GameId != g.id || side < 0 || partnerSlot < 0)
        return;
    ClientData& partner = m_Host.Slot(partnerSlot);
    back.pGmeOpnt = &partner;
    partner.pGmeOpnt = &back;
    CopyName(back.OpntName, partner);
    CopyName(partner.OpntName, back);
    back.RsltRecorded = 0;
    g.slot[side] = slot;
    g.held = -1;
    g.stage = PairingStage::Playing;
    g.allow[side] = back.AllowWatchers && (back.ExtFeatures & Ext::FeatureWatch);
    if (!g.allow[side])
        EndWatching(g, Ext::EndRefused, "The players no longer allow watching");
    back.InGame = 1;
    m_Host.AnnounceInGame(slot);
    m_Log.LogCommentary("\r\n[%s] rejoined the game against [%s]", back.UserName, partner.UserName);
    // The partner hears OpponentBack, with the same hash, only after the whole history has reached
    // the returning player.
    if (!SendHistory(slot, g, SideChar(side), hash))
        return;
    char buf[Ext::MaxPayload];
    m_Host.SendExt(partnerSlot, buf, Ext::BuildHash(Ext::OpponentBack, hash, buf, sizeof buf));
    SendWatcherCount(g);
}

// Once a second: a held game's countdown runs while it is the absent player's turn; a table
// that has decided ends the hold at once, as it says.
void CPairings::Tick() {
    VerbScope scope(*this);
    for (auto& [id, g] : m_Pairings) {
        RefereeStatus table;
        // Grace does not run while the referee is behind or while a rejoin is in progress.
        if (g.held < 0 || g.rejoinSlot >= 0 || !CaughtUp(g, &table))
            continue;
        if (table.decided) {
            TableDecides(g, table);
            continue;
        }
        // Example: held 1 and breakerToPlay false means side 1 is to play, so his grace falls by
        // one.
        if (table.breakerToPlay == (g.held == 0))
            --g.graceLeft[g.held];
        if (g.graceLeft[g.held] <= 0)
            EndHold(g);
    }
    EraseClosed();
}

void CPairings::EndHold(CPairing& g) {
    const int side = g.held;
    m_Log.LogCommentary("\r\n[%s] did not come back for the game against [%s]",
                        g.names[side].c_str(), g.names[1 - side].c_str());
    ReleaseHeld(g, "You did not come back to your game against " + g.names[1 - side] +
                       " in time: it was given to your opponent");
    // The slot is read after the release. The partner is still seated, so CloseIfBothLeft closes
    // only if he has gone too.
    const int partnerSlot = g.slot[1 - side];
    if (partnerSlot >= 0) {
        char buf[Ext::MaxPayload];
        m_Host.SendExt(partnerSlot, buf, Ext::BuildBare(Ext::OpponentGone, buf, sizeof buf));
    }
    CloseIfBothLeft(g);
}

// Once both players have left, the game is over for the referee, and its recording goes to
// the archive. Undecided games end as the first to concede or leave gave them up.
void CPairings::CloseIfBothLeft(CPairing& g) {
    // The closed flag makes this run once per pairing.
    if (!g.Closed() || g.closed)
        return;
    if (g.stage == PairingStage::Held)
        g.stage = PairingStage::Playing;
    // Example: conceded {false, true} gives 1, so OpponentLeft. With no concession, whoever left
    // first decides.
    const int gaveUp = g.conceded[0] ? 0 : g.conceded[1] ? 1 : g.firstToLeave;
    m_Referee->Close(g.id, gaveUp == 0 ? ReplayEnd::Concession : ReplayEnd::OpponentLeft);
    g.closed = true;
    EndWatching(g, Ext::EndGameOver, "Game over: the players left the table");
}

void CPairings::EraseClosed() {
    std::erase_if(m_Pairings, [](const auto& entry) {
        const CPairing& g = entry.second;
        // Closed pairings stay while slots are stalled on them or a rejoin is pending, so those
        // connections can still be resumed.
        return g.Closed() && g.stalled.empty() && g.rejoinSlot < 0;
    });
}

void CPairings::NoteOutcome(const std::string& name, std::string text) {
    if (m_Outcomes.size() >= kMaxOutcomes && m_Outcomes.find(name) == m_Outcomes.end())
        m_Outcomes.erase(m_Outcomes.begin());
    m_Outcomes[name] = std::move(text);
}

// --- Watching -------------------------------------------------------------------------------

bool CPairings::Watch(int slot, int targetSlot) {
    VerbScope scope(*this);
    ClientData& pCD = m_Host.Slot(slot);
    // Every outcome returns true: a refusal is a WatchEnded message carrying EndRefused.
    auto refuse = [&](std::string_view why) {
        char buf[Ext::MaxPayload];
        m_Host.SendExt(slot, buf,
                       Ext::BuildText(Ext::WatchEnded, Ext::EndRefused, why, buf, sizeof buf));
        return true;
    };
    if (pCD.WatchingId != 0)
        return refuse("You are already watching a game");
    if (pCD.pGmeOpnt != nullptr || pCD.GameId != 0 || pCD.InGame)
        return refuse("You cannot watch a game while you are in one");
    CPairing* g =
        targetSlot >= 0 && m_Host.Slot(targetSlot).Identified ? PairingOf(targetSlot) : nullptr;
    if (g == nullptr || g->stage == PairingStage::Waiting || g->stage == PairingStage::Over ||
        g->Closed())
        return refuse("That player is not playing a game");
    // Both served and pending watchers count against the per-game limit.
    const size_t watching = g->watchers.size() + g->pendingWatchers.size();
    if (!g->allow[0] || !g->allow[1])
        return refuse("The players do not allow others to watch their game");
    if (g->inputsOverflowed)
        return refuse("That game cannot be watched");
    if (watching >= static_cast<size_t>(m_Ext.maxWatchersPerGame))
        return refuse("That game has as many watchers as it may have");
    if (m_TotalWatchers >= m_Ext.maxWatchers)
        return refuse("The server has as many watchers as it may have");
    // The watcher is reserved and counted before being served, so ServeWaiting and CheckInvariants
    // see him.
    pCD.WatchingId = g->id;
    g->pendingWatchers.push_back(slot);
    ++m_TotalWatchers;
    RefereeStatus table;
    if (CaughtUp(*g, &table))
        ServeWaiting(*g, table);
    else
        Urge(*g);
    return true;
}

void CPairings::StopWatching(int slot, char reason, std::string_view text) {
    VerbScope scope(*this);
    ClientData& pCD = m_Host.Slot(slot);
    const uint32_t id = pCD.WatchingId;
    pCD.WatchingId = 0;
    if (CPairing* g = Find(id)) {
        const auto before = g->watchers.size() + g->pendingWatchers.size();
        std::erase(g->watchers, slot);
        std::erase(g->pendingWatchers, slot);
        // The total falls by however many entries were removed, which is 0 when the slot was in
        // neither list.
        m_TotalWatchers -=
            static_cast<int>(before - g->watchers.size() - g->pendingWatchers.size());
        SendWatcherCount(*g);
    }
    // A reason of 0 ends the watching without telling the client.
    if (reason != 0 && pCD.InUse) {
        char buf[Ext::MaxPayload];
        m_Host.SendExt(slot, buf, Ext::BuildText(Ext::WatchEnded, reason, text, buf, sizeof buf));
    }
}

void CPairings::AllowWatchers(int slot, bool allow) {
    VerbScope scope(*this);
    ClientData& pCD = m_Host.Slot(slot);
    pCD.AllowWatchers = allow ? 1 : 0;
    CPairing* g = PairingOf(slot);
    if (g == nullptr)
        return;
    // Allowing counts only when the client supports watching. Refusing ends every watcher of the
    // game.
    g->allow[pCD.GameSide] = allow && (pCD.ExtFeatures & Ext::FeatureWatch);
    if (!g->allow[pCD.GameSide])
        EndWatching(*g, Ext::EndRefused, "The players no longer allow watching");
}

// Those who wait for a game's history get it once the referee has followed every input, so
// that the hash sent with it is the table's after exactly those inputs.
void CPairings::ServeWaiting(CPairing& g, const RefereeStatus& table) {
    if (g.rejoinSlot >= 0)
        CompleteRejoin(g, table.hash);
    const std::vector<int> waiting = std::move(g.pendingWatchers);
    // The list is cleared explicitly because a moved-from vector's contents are unspecified.
    g.pendingWatchers.clear();
    for (const int slot : waiting) {
        const ClientData& w = m_Host.Slot(slot);
        if (!w.InUse || w.WatchingId != g.id)
            continue;
        // The watcher is served with the history that matches the table's hash at this moment.
        g.watchers.push_back(slot);
        SendHistory(slot, g, Ext::RoleWatcher, table.hash);
    }
    if (!waiting.empty())
        SendWatcherCount(g);
    Urge(g);
}

bool CPairings::SendHistory(int slot, const CPairing& g, char role, uint64_t hash) {
    Ext::GameStartMsg start;
    start.role = role;
    start.ratings[0] = g.ratings[0];
    start.ratings[1] = g.ratings[1];
    start.startTime = g.startTime;
    for (int i = 0; i < 2; ++i)
        std::snprintf(start.names[i], sizeof start.names[i], "%s", g.names[i].c_str());
    char buf[Ext::MaxPayload];
    if (!m_Host.SendExt(slot, buf, Ext::BuildGameStart(start, buf, sizeof buf)))
        return false;
    // Stops at the first failed send, returning false, and skips the closing HistoryEnd.
    for (const CPairing::Input& logged : g.inputs) {
        Ext::InputMsg in;
        in.side = logged.side;
        in.letter = logged.letter;
        in.len = logged.len;
        std::memcpy(in.payload, logged.payload, logged.len);
        if (!m_Host.SendExt(slot, buf, Ext::BuildInput(in, buf, sizeof buf)))
            return false;
    }
    const Ext::HistoryEndMsg end{static_cast<uint16_t>(g.inputs.size()), hash};
    return m_Host.SendExt(slot, buf, Ext::BuildHistoryEnd(end, buf, sizeof buf));
}

void CPairings::EndWatching(CPairing& g, char reason, std::string_view how) {
    std::vector<int> all = std::move(g.watchers);
    all.insert(all.end(), g.pendingWatchers.begin(), g.pendingWatchers.end());
    g.watchers.clear();
    g.pendingWatchers.clear();
    m_TotalWatchers -= static_cast<int>(all.size());
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildText(Ext::WatchEnded, reason, how, buf, sizeof buf);
    for (const int slot : all) {
        ClientData& w = m_Host.Slot(slot);
        // Only slots still watching this game have WatchingId cleared and, when connected, hear
        // why.
        if (w.WatchingId != g.id)
            continue;
        w.WatchingId = 0;
        if (w.InUse)
            m_Host.SendExt(slot, buf, n);
    }
    if (!all.empty())
        SendWatcherCount(g);
}

void CPairings::SendWatcherCount(const CPairing& g) {
    // Only served watchers are counted; pending ones are not.
    const auto count = static_cast<uint16_t>(g.watchers.size());
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildU16(Ext::Watchers, count, buf, sizeof buf);
    for (const int slot : g.slot) {
        if (slot < 0)
            continue;
        const ClientData& player = m_Host.Slot(slot);
        // Only players whose clients support watching receive the count.
        if (player.InUse && (player.ExtFeatures & Ext::FeatureWatch))
            m_Host.SendExt(slot, buf, n);
    }
}

// --- The referee's progress -----------------------------------------------------------------

void CPairings::OnProgress() {
    if (!m_Referee)
        return;
    std::vector<int> resume;
    {
        VerbScope scope(*this);
        for (auto& [id, g] : m_Pairings) {
            RefereeStatus table;
            // Closed games and games whose referee is behind are skipped; closed ones are handled
            // below.
            if (g.closed || !CaughtUp(g, &table))
                continue;
            resume.insert(resume.end(), g.stalled.begin(), g.stalled.end());
            g.stalled.clear();
            if (g.rejoinSlot >= 0 || !g.pendingWatchers.empty())
                ServeWaiting(g, table);
            // A held game the table has decided ends here, without waiting for the next Tick.
            if (g.held >= 0 && table.decided)
                TableDecides(g, table);
            Urge(g);
        }
        for (auto& [id, g] : m_Pairings) {
            if (g.closed) {
                // Stalled slots on closed games are also resumed, since the first loop skipped
                // them.
                resume.insert(resume.end(), g.stalled.begin(), g.stalled.end());
                g.stalled.clear();
            }
        }
        EraseClosed();
    }
    // Connections resume only after the scope has closed and the finished games are archived, so
    // each Resume starts a fresh outermost verb.
    ArchiveFinishedGames();
    // Each connection goes on where it stopped, in the order they stalled; any of them may
    // stall again, or leave.
    for (const int slot : resume)
        m_Host.Resume(slot);
}

void CPairings::ArchiveFinishedGames() {
    for (const Replay& game : m_Referee->TakeFinished())
        m_Host.StoreFinishedGame(game);
}

// --- Questions ------------------------------------------------------------------------------

LiveTable CPairings::LiveTableOf(int slot) const {
    LiveTable table;
    RefereeStatus status;
    const ClientData& pCD = m_Host.Slot(slot);
    if (!m_Referee || pCD.GameId == 0 || !m_Referee->Status(pCD.GameId, status))
        return table;
    // The table is mirrored so that index 0 is always the asking player's own group and balls.
    const int mine = pCD.GameSide == 0 ? 0 : 1;
    table.known = true;
    table.group[0] = status.group[mine];
    table.group[1] = status.group[1 - mine];
    table.ballsLeft[0] = status.ballsLeft[mine];
    table.ballsLeft[1] = status.ballsLeft[1 - mine];
    return table;
}

int CPairings::HeldGames() const {
    int held = 0;
    for (const auto& [id, g] : m_Pairings)
        held += g.held >= 0;
    return held;
}

bool CPairings::Idle() const {
    // Idle means the referee has nothing left to do and no game has a stalled packet, a rejoin or
    // a pending watcher.
    if (!m_Referee)
        return true;
    if (!m_Referee->Idle())
        return false;
    for (const auto& [id, g] : m_Pairings) {
        if (!g.stalled.empty() || g.rejoinSlot >= 0 || !g.pendingWatchers.empty())
            return false;
    }
    return true;
}
