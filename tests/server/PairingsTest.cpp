// The life of one pairing as a table of transitions, with the pairings' real referee and a host
// that keeps two client slots and writes down what it is asked to send and record.
#include "server/Pairings.h"
#include "HonestGame.h"
#include "net/Extensions.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

// Host with exactly two client slots, 0 and 1, that keeps each packet it is asked to send as a
// (slot, type) pair and each recorded winner's name in order; the remaining hooks do nothing, so
// the pairings under test and their referee decide every outcome.
class TwoSlotHost : public IPairingHost {
public:
    std::array<ClientData, 2> slots;
    std::vector<std::pair<int, char>> sent; // slot, letter (extension packets as their kind)
    std::vector<std::string> winners;

    ClientData& Slot(int slot) override { return slots[static_cast<size_t>(slot)]; }
    const ClientData& Slot(int slot) const override { return slots[static_cast<size_t>(slot)]; }
    // Only the slot and the packet type are kept; length and payload are ignored, and the send
    // always reports success.
    bool SendTo(int slot, char type, int, const char*) override {
        sent.emplace_back(slot, type);
        return true;
    }
    // An empty payload, or a slot whose ExtAnnounced is 0 (every row run with rejoin false), is
    // refused, so no extension packet reaches such a client; otherwise the first payload byte is
    // kept as the packet's kind.
    bool SendExt(int slot, const char* payload, int len) override {
        if (len <= 0 || !Slot(slot).ExtAnnounced)
            return false;
        sent.emplace_back(slot, payload[0]);
        return true;
    }
    // Never backlogged, so no verdict in the table depends on a slow client.
    bool Backlogged(int, int) const override { return false; }
    // Only slots still in use can match, so after a Drop step (InUse 0) the dropped player is not
    // online and this returns -1.
    int OnlineSlot(std::string_view name) const override {
        for (int i = 0; i < 2; ++i) {
            if (Slot(i).InUse && Slot(i).Name() == name)
                return i;
        }
        return -1;
    }
    // Only the winner is kept; each row compares the whole list, in call order, with its expected
    // winners.
    void RecordResult(const std::string&, const std::string& winner) override {
        winners.push_back(winner);
    }
    void AnnounceInGame(int) override {}
    void Resume(int) override {}
    void StoreFinishedGame(const Replay&) override {}
    void NoteRelayed() override {}
    void EnterVerb() override {}
    void LeaveVerb() override {}
};

// One action of a table row. For Tick the side field holds the number of ticks, not a side, and
// expect is read only for Relay steps.
struct Step {
    enum Kind { Relay, Claim, BackToLobby, Drop, Tick } kind;
    int side = 0;
    char type = 0;
    std::string payload;
    CPairings::Verdict expect = CPairings::Verdict::Done;
};

// A relay step whose verdict defaults to Done; a row passes Fault where the pairings must refuse
// the packet.
Step Send(int side, char type, std::string payload,
          CPairings::Verdict expect = CPairings::Verdict::Done) {
    return {Step::Relay, side, type, std::move(payload), expect};
}
// The claim code travels in the type field, e.g. '1', '2' or '3'.
Step Claim(int side, char code) {
    return {Step::Claim, side, code, {}, CPairings::Verdict::Done};
}
// drops true makes a Drop step (the connection is gone); false makes BackToLobby.
Step Leave(int side, bool drops) {
    return {drops ? Step::Drop : Step::BackToLobby, side, 0, {}, CPairings::Verdict::Done};
}
// Ticks(70) stores 70 in side; Run then settles and ticks 70 times.
Step Ticks(int n) {
    return {Step::Tick, n, 0, {}, CPairings::Verdict::Done};
}

// Function-local static: the honest game is played once, on first use, and every row built from
// HonestSteps shares it.
const HonestGame& Honest() {
    static const HonestGame game = PlayHonestGame();
    return game;
}

// The offerer (slot 1) accepts first, then every recorded input is sent from its own side, each
// expected to be Done.
std::vector<Step> HonestSteps() {
    std::vector<Step> steps = {Send(1, Pckt::GameAccepted, "A")};
    for (const GameInput& in : Honest().inputs)
        steps.push_back(Send(in.side, in.type, in.payload));
    return steps;
}

// Takes the steps by value so each row gets its own copy with the extra steps appended.
std::vector<Step> Then(std::vector<Step> steps, std::initializer_list<Step> more) {
    steps.insert(steps.end(), more);
    return steps;
}

class PairingsTest : public ::testing::Test {
protected:
    // Two players in the lobby, paired by an accepted offer.
    void Fresh(bool rejoin) {
        // Slot 0 is named breaker and slot 1 offerer; the rows' expected winners use these names.
        const char* names[2] = {"breaker", "offerer"};
        for (int i = 0; i < 2; ++i) {
            ClientData& c = host.slots[static_cast<size_t>(i)];
            c.InUse = c.Identified = c.InGame = 1;
            c.Dropped = c.RsltRecorded = 0;
            c.GameId = 0;
            // rejoin decides whether the client announced extensions with the rejoin feature; the
            // "held" rows depend on it.
            c.ExtAnnounced = rejoin ? 1 : 0;
            c.ExtFeatures = rejoin ? Ext::FeatureRejoin : 0;
            std::snprintf(c.UserName, sizeof c.UserName, "%s", names[i]);
            c.pGmeOpnt = &host.slots[static_cast<size_t>(1 - i)];
        }
        // winners is cleared for each row; sent is never cleared and keeps growing across rows.
        host.winners.clear();
        // Start comes before Open, which pairs slot 0 with slot 1.
        pairings.Start({});
        pairings.Open(0, 1);
    }
    // The referee has followed everything, and the pairings have heard of it.
    void Settle() {
        // Waits up to 120 s, polling every millisecond, for the referee to go idle; if the
        // deadline passes it carries on, and OnProgress still runs so the pairings hear what the
        // referee has finished so far.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!pairings.Referee()->Idle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pairings.OnProgress();
    }
    void Run(const Step& step, const char* what, size_t at) {
        Settle();
        // For Tick, side is a count (70 in one row), so slot 0 is taken to keep the index inside
        // the two slots.
        ClientData& c = host.slots[step.kind == Step::Tick ? 0 : static_cast<size_t>(step.side)];
        switch (step.kind) {
        case Step::Relay:
            EXPECT_EQ(pairings.Relay(step.side, step.type, step.payload.data(),
                                     static_cast<int>(step.payload.size())),
                      step.expect)
                << what << ", step " << at;
            break;
        case Step::Claim:
            // Every claim must be accepted as Done, even a forged one; whether it counts shows
            // only in the winners list.
            EXPECT_EQ(pairings.Claim(step.side, step.type), CPairings::Verdict::Done) << what;
            break;
        case Step::BackToLobby:
            pairings.Leave(step.side);
            // The opponent pointer is cleared after Leave, as a client back in the lobby has no
            // partner.
            c.pGmeOpnt = nullptr;
            break;
        case Step::Drop:
            // The slot is marked gone before Leave is called, so the pairings already see the
            // player offline when deciding whether to hold the game.
            c.InUse = 0;
            c.Dropped = 1;
            pairings.Leave(step.side);
            break;
        case Step::Tick:
            // Each tick waits for the referee first, so the grace counts only ticks taken once the
            // referee is idle.
            for (int i = 0; i < step.side; ++i) {
                Settle();
                pairings.Tick();
            }
            break;
        }
    }

    TwoSlotHost host;
    ExtensionSettings settings;
    NetLog log;
    ServerCounters counters;
    // Declared last so host, log, counters and settings are constructed before the pairings that
    // take them and destroyed after them.
    CPairings pairings{host, log, counters, settings};
};

TEST_F(PairingsTest, EachStateAndVerbEndsAsTheRulesSay) {
    using V = CPairings::Verdict;
    const std::string shot = MovePayload(540, 300, 60, 0, 0);
    // tableLoser is a slot: when the breaker won the honest game, slot 1 (the offerer) lost.
    const char* tableWinner = Honest().breakerWon ? "breaker" : "offerer";
    const int tableLoser = Honest().breakerWon ? 1 : 0;
    // held is the number of games the pairings must still hold after the row; e.g. the offerer
    // dropping with rejoin after his acceptance leaves 1 held and no winner.
    struct Row {
        const char* what;
        bool rejoin;
        std::vector<Step> steps;
        std::vector<std::string> winners;
        int held;
    } rows[] = {
        {"the offerer's acceptance begins the game",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Send(0, Pckt::MoveData, shot)},
         {},
         0},
        {"a shot before the acceptance", false, {Send(0, Pckt::MoveData, shot, V::Fault)}, {}, 0},
        {"an acceptance from the breaker",
         false,
         {Send(0, Pckt::GameAccepted, "A", V::Fault)},
         {},
         0},
        {"a time-out out of turn",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Send(1, Pckt::PlyrTimeOut, "A", V::Fault)},
         {},
         0},
        {"a second time-out in a row",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Send(0, Pckt::PlyrTimeOut, "A"),
          Send(0, Pckt::PlyrTimeOut, "A", V::Fault)},
         {},
         0},
        {"chat at any time, well formed",
         false,
         {Send(1, Pckt::ChatTextP2P, std::string("hi\0", 3)),
          Send(0, Pckt::ChatTextP2P, "hi", V::Fault)},
         {},
         0},
        {"a concession, then the partner's 2",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Claim(0, '3'), Claim(1, '2')},
         {"offerer"},
         0},
        {"a forged 1 is the forger's concession",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Claim(0, '1'), Claim(1, '2')},
         {"offerer"},
         0},
        {"2 with the partner at the table is his concession",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Claim(1, '2'), Claim(0, '2')},
         {"breaker"},
         0},
        {"a drop without rejoin: 2 stands",
         false,
         {Send(1, Pckt::GameAccepted, "A"), Leave(1, true), Claim(0, '2')},
         {"breaker"},
         0},
        {"a drop with rejoin is held",
         true,
         {Send(1, Pckt::GameAccepted, "A"), Leave(1, true)},
         {},
         1},
        {"2 against a held partner is a concession to him",
         true,
         {Send(1, Pckt::GameAccepted, "A"), Leave(1, true), Claim(0, '2')},
         {"offerer"},
         0},
        {"the grace runs out on the absent player's turn only",
         true,
         {Send(1, Pckt::GameAccepted, "A"), Leave(1, true), Ticks(70)},
         {},
         1},
        {"the grace runs out, then 2 stands",
         true,
         {Send(1, Pckt::GameAccepted, "A"), Leave(0, true), Ticks(60), Claim(1, '2')},
         {"offerer"},
         0},
        {"a game won on the table",
         false,
         Then(HonestSteps(), {Claim(1 - tableLoser, '1')}),
         {tableWinner},
         0},
        {"the loser's claims take nothing from the table",
         false,
         Then(HonestSteps(), {Claim(tableLoser, '1'), Claim(tableLoser, '2')}),
         {},
         0},
        {"a winner who leaves before claiming",
         false,
         Then(HonestSteps(), {Leave(1 - tableLoser, false), Claim(tableLoser, '2')}),
         {tableWinner},
         0},
        {"a winner who drops from a decided game is not held",
         true,
         Then(HonestSteps(), {Leave(1 - tableLoser, true)}),
         {tableWinner},
         0},
        {"inputs after the table decided",
         false,
         Then(HonestSteps(), {Send(tableLoser, Pckt::PlyrTimeOut, "A", V::Fault)}),
         {},
         0},
    };
    // Each row starts from a fresh pairing, runs its steps, settles once more so late referee
    // results are heard, checks winners and held games, then stops the pairings so the next Fresh
    // can start them again.
    for (const Row& row : rows) {
        Fresh(row.rejoin);
        for (size_t i = 0; i < row.steps.size(); ++i)
            Run(row.steps[i], row.what, i);
        Settle();
        EXPECT_EQ(host.winners, row.winners) << row.what;
        EXPECT_EQ(pairings.HeldGames(), row.held) << row.what;
        pairings.Stop();
    }
}

} // namespace
