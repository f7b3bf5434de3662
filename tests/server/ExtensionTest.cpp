// Rejoining a game after a dropped connection, and watching games, over real sockets; and that
// clients which never announced these features never see a byte of them.
#include "HonestGame.h"
#include "ServerTestSupport.h"
#include "net/Extensions.h"
#include "replay/ReplayPlayer.h"

#include <netinet/in.h>

namespace {

std::vector<Packet> ExtPackets(const std::vector<Packet>& got, char kind) {
    std::vector<Packet> out;
    for (const Packet& p : got) {
        if (p.type == Ext::Letter && !p.payload.empty() && p.payload[0] == kind)
            out.push_back(p);
    }
    return out;
}

int IndexOf(const std::vector<Packet>& got, char type, char kind = 0) {
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].type == type &&
            (kind == 0 || (!got[i].payload.empty() && got[i].payload[0] == kind)))
            return static_cast<int>(i);
    }
    return -1;
}

std::string WatchRequest(uint16_t idx) {
    std::string payload(1, Ext::Watch);
    payload.append(U16(idx));
    return payload;
}

// The table after the first `count` inputs, followed as the server's referee follows them.
uint64_t HashAfter(const std::vector<GameInput>& inputs, size_t count) {
    using namespace quellin;
    CGameCore core(GameMode::Online);
    core.SetRecording(false);
    core.SetUpTable(kReplayTableWidth, kReplayTableHeight);
    core.AwaitPartner();
    core.Begin(true, {});
    for (size_t i = 0; i < count; ++i) {
        const GameInput& in = inputs[i];
        if (in.type == Pckt::MoveData) {
            MoveDataMsg m{};
            ParseMoveData(in.payload.data(), MOVE_DATA_SZ, &m);
            core.StrikeAt(m.AimX, m.AimY, m.Power, m.SideSpin, m.TopSpin);
            core.StartShot();
            core.FinishShot();
        } else if (in.type == Pckt::CueBallPos) {
            PixelPoint at{};
            ParsePixelPoint(in.payload.data(), PIXEL_POINT_SZ, &at);
            TurnAnnouncement ignored;
            core.PlaceOpponentCueBall(at.X, at.Y, ignored);
        } else {
            core.TimeOut();
        }
    }
    return HashBalls(core.Engine());
}

class ExtensionTest : public ServerTest {
protected:
    static const HonestGame& Honest() {
        static const HonestGame game = PlayHonestGame();
        return game;
    }

    // A client that announces the extensions in its first heart beat; what the server sent it
    // besides the player list (its "X" packets) is kept in ext.
    RawClient& NewPlayer(const std::string& name, bool registering = true,
                         std::vector<Packet>* ext = nullptr) {
        RawClient& c = Connected();
        char announce[64];
        const int n = Ext::BuildAnnouncement(Ext::AllFeatures, announce, sizeof announce);
        c.SendRaw(
            Frame(registering ? 'B' : 'C', std::string(registering ? REG_TOKEN : LOGIN_TOKEN)) +
            Frame('D', name) + Frame('E', "pass1") + Frame('K', std::string(announce, n)));
        std::vector<Packet> got;
        for (Packet p = c.Next(); p.type != 0; p = c.Next()) {
            got.push_back(p);
            GamerId g{};
            if (p.type == 'G' &&
                GamerIdFromBuf(nullptr, p.payload.data(), static_cast<int>(p.payload.size()), &g) &&
                UserNamesMatch(g.UserName, name)) {
                c.idx = g.GmrIdx;
                c.name = g.UserName;
                break;
            }
        }
        EXPECT_FALSE(c.name.empty()) << name << " was not identified";
        for (const Packet& p : Sync(c))
            got.push_back(p);
        if (ext)
            *ext = got;
        return c;
    }

    void Play(RawClient& breaker, RawClient& offerer, const std::vector<GameInput>& inputs,
              size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const GameInput& in = inputs[i];
            RawClient& sender = in.side == 0 ? breaker : offerer;
            sender.Send(in.type, in.payload);
            Sync(sender);
        }
        SettleReferee();
    }
    // The first index at or after `from` where `side` is to play and the other side played
    // the input before.
    static size_t TurnOf(int side, size_t from) {
        const auto& in = Honest().inputs;
        for (size_t i = from < 1 ? 1 : from; i < in.size(); ++i) {
            if (in[i].side == side && in[i - 1].side != side)
                return i;
        }
        return in.size();
    }
    static size_t EndOfVisit(size_t from) {
        const auto& in = Honest().inputs;
        size_t i = from;
        while (i < in.size() && in[i].side == in[from].side)
            ++i;
        return i;
    }
    void Tick() {
        svr->OnTimer(EXT_TICK_TIMER);
        PumpServer();
    }
    // Waits (bounded) until the condition holds, pumping the server. The referee's worker
    // runs at the lowest priority, so on a saturated machine its catch-up can take long.
    template <typename Pred> bool WaitFor(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!pred() && std::chrono::steady_clock::now() < deadline) {
            PumpServer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    // Checks a game's history as a rejoining player or a watcher receives it.
    void ExpectHistory(const std::vector<Packet>& got, char role, size_t inputs) {
        const auto start = ExtPackets(got, Ext::GameStart);
        ASSERT_EQ(start.size(), 1u);
        Ext::GameStartMsg g;
        ASSERT_TRUE(Ext::ParseGameStart(start[0].payload.data(),
                                        static_cast<int>(start[0].payload.size()), &g));
        EXPECT_EQ(g.role, role);
        EXPECT_STREQ(g.names[0], "alice");
        EXPECT_STREQ(g.names[1], "bobby");
        EXPECT_EQ(g.ratings[0], 1500);
        const auto history = ExtPackets(got, Ext::Input);
        ASSERT_EQ(history.size(), inputs);
        for (size_t i = 0; i < inputs; ++i) {
            Ext::InputMsg in;
            ASSERT_TRUE(Ext::ParseInput(history[i].payload.data(),
                                        static_cast<int>(history[i].payload.size()), &in));
            EXPECT_EQ(in.side, Honest().inputs[i].side == 0 ? '0' : '1') << i;
            EXPECT_EQ(in.letter, Honest().inputs[i].type) << i;
            EXPECT_EQ(std::string(in.payload, static_cast<size_t>(in.len)),
                      Honest().inputs[i].payload)
                << i;
        }
        const auto end = ExtPackets(got, Ext::HistoryEnd);
        ASSERT_EQ(end.size(), 1u);
        Ext::HistoryEndMsg e;
        ASSERT_TRUE(Ext::ParseHistoryEnd(end[0].payload.data(),
                                         static_cast<int>(end[0].payload.size()), &e));
        EXPECT_EQ(e.inputs, inputs);
        EXPECT_EQ(e.hash, HashAfter(Honest().inputs, inputs));
    }
};

TEST_F(ExtensionTest, TheServerAnswersAnAnnouncementAndOnlyThat) {
    std::vector<Packet> got;
    NewPlayer("alice", true, &got);
    const auto enabled = ExtPackets(got, Ext::Enabled);
    ASSERT_EQ(enabled.size(), 1u);
    Ext::EnabledMsg e;
    ASSERT_TRUE(Ext::ParseEnabled(enabled[0].payload.data(),
                                  static_cast<int>(enabled[0].payload.size()), &e));
    EXPECT_EQ(e.graceSeconds, 60);
    EXPECT_EQ(e.features, Ext::AllFeatures);

    // Without holding, rejoin is not offered.
    svr->SetExtensionSettings({0, 50, 600});
    NewPlayer("carol", true, &got);
    ASSERT_EQ(ExtPackets(got, Ext::Enabled).size(), 1u);
    ASSERT_TRUE(Ext::ParseEnabled(ExtPackets(got, Ext::Enabled)[0].payload.data(),
                                  static_cast<int>(ExtPackets(got, Ext::Enabled)[0].payload.size()),
                                  &e));
    EXPECT_EQ(e.graceSeconds, 0);
    EXPECT_EQ(e.features, Ext::FeatureWatch);

    // A client that never announced is removed for an "X", as for any unknown letter; so is an
    // announced client for an unknown kind or a malformed body.
    struct Case {
        const char* what;
        bool announce;
        std::string payload;
    } cases[] = {{"not announced", false, "S"},
                 {"unknown kind", true, "Y"},
                 {"short watch", true, "W\1"},
                 {"bad allow", true, "A7"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "player" + std::to_string(n++);
        RawClient& client = c.announce ? NewPlayer(name) : Player(name);
        client.Send(Ext::Letter, c.payload);
        EXPECT_TRUE(client.WaitClosed()) << c.what;
    }
}

// Old clients (a plain "A" heart beat) see nothing new: a drop ends their game at once, as it
// always has, and no "X" reaches them even when new clients around them use every feature.
TEST_F(ExtensionTest, OldClientsNeverReceiveAnExtensionPacket) {
    RawClient& oldBreaker = Player("alice");
    RawClient& oldOfferer = Player("bobby");
    RawClient& newWatcher = NewPlayer("carol");
    RawClient& newPartner = NewPlayer("dave");
    std::vector<Packet> seenByOld[2];
    auto collect = [&] {
        for (const Packet& p : Sync(oldBreaker))
            seenByOld[0].push_back(p);
        for (const Packet& p : Sync(oldOfferer))
            seenByOld[1].push_back(p);
    };
    // An old and a new client play: the new one drops, and the old one is told at once.
    BeginGame(newPartner, oldBreaker);
    Play(oldBreaker, newPartner, Honest().inputs, 0, 3);
    newWatcher.Send(Ext::Letter, WatchRequest(oldBreaker.idx));
    const auto refused = Sync(newWatcher);
    EXPECT_EQ(ExtPackets(refused, Ext::WatchEnded).size(), 1u)
        << "a game with an old client cannot be watched: he could not refuse";
    newPartner.Close();
    collect();
    EXPECT_NE(IndexOf(seenByOld[0], 'H'), -1);
    EXPECT_EQ(svr->HeldGames(), 0);
    oldBreaker.Send('f', "2");
    oldBreaker.Send('Q', std::string(1, '\0'));
    collect();
    // Two old clients play while a new client asks to watch.
    BeginGame(oldOfferer, oldBreaker);
    Play(oldBreaker, oldOfferer, Honest().inputs, 0, 3);
    collect();
    for (const auto& seen : seenByOld)
        EXPECT_EQ(IndexOf(seen, Ext::Letter), -1);
}

// A drop and a rejoin within the grace period: the partner is told before the lobby hears of
// it, plays on through his own visit, and the returning player gets the whole game; the two
// then finish it and the server records and archives the game that both played.
TEST_F(ExtensionTest, ADroppedPlayerRejoinsAndTheGameGoesOn) {
    const HonestGame& game = Honest();
    RawClient* alice = &NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    RawClient& carol = Player("carol"); // an old client in the lobby
    BeginGame(bob, *alice);
    const size_t dropAt = TurnOf(1, 3); // alice has just played; bob is to play
    const size_t bobsVisitEnds = EndOfVisit(dropAt);
    ASSERT_LT(bobsVisitEnds, game.inputs.size());
    Play(*alice, bob, game.inputs, 0, dropAt);

    alice->Close();
    const std::vector<Packet> atBob = Sync(bob);
    const int dropped = IndexOf(atBob, Ext::Letter, Ext::OpponentDropped);
    ASSERT_NE(dropped, -1);
    EXPECT_LT(dropped, IndexOf(atBob, 'H')) << "told before the lobby list changes";
    EXPECT_EQ(svr->HeldGames(), 1);
    EXPECT_NE(IndexOf(Sync(carol), 'H'), -1) << "the lobby hears he left, as before";

    // Bob plays his visit; the countdown does not run meanwhile.
    for (size_t i = dropAt; i < bobsVisitEnds; ++i) {
        bob.Send('g', PointPayload(100, 100)); // aim arrows go nowhere
        bob.Send(game.inputs[i].type, game.inputs[i].payload);
        Sync(bob);
        Tick();
    }
    SettleReferee();
    EXPECT_EQ(svr->HeldGames(), 1);

    std::vector<Packet> atAlice;
    alice = &NewPlayer("alice", false, &atAlice);
    ASSERT_TRUE(WaitFor([&] { return svr->HeldGames() == 0; }));
    for (const Packet& p : Sync(*alice))
        atAlice.push_back(p);
    ExpectHistory(atAlice, '0', bobsVisitEnds);
    const auto back = ExtPackets(Sync(bob), Ext::OpponentBack);
    ASSERT_EQ(back.size(), 1u);
    uint64_t hash = 0;
    ASSERT_TRUE(Ext::ParseHash(Ext::OpponentBack, back[0].payload.data(),
                               static_cast<int>(back[0].payload.size()), &hash));
    EXPECT_EQ(hash, HashAfter(game.inputs, bobsVisitEnds));

    // The game goes on between them, relayed as before.
    alice->Send(game.inputs[bobsVisitEnds].type, game.inputs[bobsVisitEnds].payload);
    Sync(*alice);
    EXPECT_EQ(IndexOf(Sync(bob), game.inputs[bobsVisitEnds].type), 0);
    Play(*alice, bob, game.inputs, bobsVisitEnds + 1, game.inputs.size());
    RawClient& winner = game.breakerWon ? *alice : bob;
    winner.Send('f', "1");
    Sync(winner);
    SettleReferee();
    alice->Send('Q', std::string(1, '\0'));
    bob.Send('Q', std::string(1, '\0'));
    Sync(*alice);
    Sync(bob);
    SettleReferee();
    EXPECT_EQ(svr->ClaimsRefused(), 0u);
    EXPECT_EQ(svr->Client(SlotOf(game.breakerWon ? bob : *alice)).GamesLost, 1);
    ASSERT_EQ(svr->Archive().Size(), 1u);
    std::string text;
    ASSERT_TRUE(svr->Archive().ReadText(svr->Archive().Recent(1).front()->id, text));
    quellin::Replay replay;
    quellin::CReplayVerifier verifier;
    ASSERT_TRUE(verifier.VerifyText(text, replay).ok);
    EXPECT_EQ(quellin::HashBalls(verifier.Positions().back().engine), game.finalHash);
}

// A drop and no rejoin: the countdown runs only on the absent player's turn; at zero the
// partner is told he is gone and wins with "2", as at a drop today. The absent player hears the
// result when he logs in.
TEST_F(ExtensionTest, APlayerWhoDoesNotComeBackLosesWhenTheGraceRunsOut) {
    svr->SetExtensionSettings({3, 50, 600});
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    BeginGame(bob, alice);
    const size_t dropAt = TurnOf(0, 3); // bob has just played; alice is to play
    Play(alice, bob, Honest().inputs, 0, dropAt);
    alice.Close();
    Sync(bob);
    ASSERT_EQ(svr->HeldGames(), 1);
    SettleReferee(); // the countdown waits for the referee to know whose turn it is
    Tick();
    Tick();
    EXPECT_EQ(ExtPackets(Sync(bob), Ext::OpponentGone).size(), 0u);
    Tick();
    EXPECT_EQ(ExtPackets(Sync(bob), Ext::OpponentGone).size(), 1u);
    EXPECT_EQ(svr->HeldGames(), 0);
    bob.Send('f', "2");
    Sync(bob);
    SettleReferee();
    EXPECT_EQ(svr->Client(SlotOf(bob)).GamesWon, 1);
    EXPECT_EQ(FileRecord("alice").GamesLost, 1);

    std::vector<Packet> atAlice;
    NewPlayer("alice", false, &atAlice);
    const auto notice = ExtPackets(atAlice, Ext::Notice);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_NE(notice[0].payload.find("in time"), std::string::npos) << notice[0].payload;
    EXPECT_EQ(ExtPackets(atAlice, Ext::GameStart).size(), 0u);
}

// "2" while the partner's game is held for him is a forgery: he may still come back.
TEST_F(ExtensionTest, AWinClaimedWhileThePartnerIsHeldIsRefused) {
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    BeginGame(bob, alice);
    Play(alice, bob, Honest().inputs, 0, 3);
    alice.Close();
    Sync(bob);
    bob.Send('f', "2");
    Sync(bob);
    SettleReferee();
    EXPECT_EQ(svr->ClaimsRefused(), 1u);
    EXPECT_EQ(svr->Client(SlotOf(bob)).GamesWon, 0);
    // The forgery is his concession: the absent player wins.
    EXPECT_EQ(svr->HeldGames(), 0);
    EXPECT_EQ(svr->Client(SlotOf(bob)).GamesLost, 1);
    EXPECT_EQ(FileRecord("alice").GamesWon, 1);
}

// The grace is one budget per player and game: a second drop gets what is left of it.
TEST_F(ExtensionTest, TheRejoinGraceIsOneBudgetAcrossDrops) {
    svr->SetExtensionSettings({10, 50, 600});
    RawClient* alice = &NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    BeginGame(bob, *alice);
    const size_t dropAt = TurnOf(0, 3); // alice is to play
    Play(*alice, bob, Honest().inputs, 0, dropAt);
    auto graceAnnounced = [&] {
        const auto dropped = ExtPackets(Sync(bob), Ext::OpponentDropped);
        uint16_t seconds = 0;
        if (dropped.size() != 1 ||
            !Ext::ParseU16(Ext::OpponentDropped, dropped[0].payload.data(),
                           static_cast<int>(dropped[0].payload.size()), &seconds))
            return -1;
        return static_cast<int>(seconds);
    };
    alice->Close();
    ASSERT_TRUE(WaitFor([&] { return svr->HeldGames() == 1; }));
    EXPECT_EQ(graceAnnounced(), 10);
    for (int i = 0; i < 4; ++i)
        Tick();
    alice = &NewPlayer("alice", false);
    ASSERT_TRUE(WaitFor([&] { return svr->HeldGames() == 0; }));
    Sync(bob);
    alice->Close();
    ASSERT_TRUE(WaitFor([&] { return svr->HeldGames() == 1; }));
    EXPECT_EQ(graceAnnounced(), 6);
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(ExtPackets(Sync(bob), Ext::OpponentGone).size(), 0u);
    Tick();
    EXPECT_EQ(ExtPackets(Sync(bob), Ext::OpponentGone).size(), 1u);
}

// A game the table has decided is not held: the result is recorded as the table says, and the
// loser's "2" takes nothing.
TEST_F(ExtensionTest, AWinnerWhoDropsFromADecidedGameIsRecordedTheWinner) {
    const HonestGame& game = Honest();
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    BeginGame(bob, alice);
    Play(alice, bob, game.inputs, 0, game.inputs.size());
    RawClient& winner = game.breakerWon ? alice : bob;
    RawClient& loser = game.breakerWon ? bob : alice;
    const std::string winnerName = winner.name;
    winner.Close();
    ASSERT_TRUE(WaitFor([&] { return svr->OnlinePlayer(winnerName) == nullptr; }));
    EXPECT_EQ(svr->HeldGames(), 0);
    EXPECT_TRUE(ExtPackets(Sync(loser), Ext::OpponentDropped).empty());
    loser.Send('f', "2");
    Sync(loser);
    SettleReferee();
    EXPECT_EQ(FileRecord(winnerName).GamesWon, 1);
    EXPECT_EQ(svr->Client(SlotOf(loser)).GamesLost, 1);
    EXPECT_EQ(svr->Client(SlotOf(loser)).GamesWon, 0);
}

// A time-out is an input like the others: watchers see it live and in the history, and a
// player who rejoins after one gets his game back.
TEST_F(ExtensionTest, TimeOutsReachWatchersHistoriesAndRejoins) {
    const auto& honest = Honest().inputs;
    RawClient* alice = &NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    RawClient& carol = NewPlayer("carol");
    RawClient& dave = NewPlayer("dave");
    BeginGame(bob, *alice);
    Play(*alice, bob, honest, 0, 3);
    auto history = [&](RawClient& watcher) {
        watcher.Send(Ext::Letter, WatchRequest(bob.idx));
        std::vector<Packet> got;
        EXPECT_TRUE(WaitFor([&] {
            for (const Packet& p : Sync(watcher))
                got.push_back(p);
            return IndexOf(got, Ext::Letter, Ext::HistoryEnd) != -1;
        }));
        return got;
    };
    history(carol);
    // The player to play lets his clock run out.
    const int toPlay = honest[3].side;
    RawClient& late = toPlay == 0 ? *alice : bob;
    late.Send(Pckt::PlyrTimeOut, "A");
    Sync(late);
    SettleReferee();
    std::vector<GameInput> played(honest.begin(), honest.begin() + 3);
    played.push_back({toPlay, Pckt::PlyrTimeOut, ""});
    const auto live = ExtPackets(Sync(carol), Ext::Input);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].payload, std::string("I") + (toPlay == 0 ? '0' : '1') + "e");

    const std::vector<Packet> got = history(dave);
    EXPECT_EQ(ExtPackets(got, Ext::Input).size(), 4u);
    Ext::HistoryEndMsg end;
    const auto ends = ExtPackets(got, Ext::HistoryEnd);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_TRUE(Ext::ParseHistoryEnd(ends[0].payload.data(),
                                     static_cast<int>(ends[0].payload.size()), &end));
    EXPECT_EQ(end.inputs, 4);
    EXPECT_EQ(end.hash, HashAfter(played, played.size()));

    // Alice drops and comes back: her history ends and Bob hears she is back.
    alice->Close();
    Sync(bob);
    ASSERT_EQ(svr->HeldGames(), 1);
    std::vector<Packet> atAlice;
    alice = &NewPlayer("alice", false, &atAlice);
    ASSERT_TRUE(WaitFor([&] { return svr->HeldGames() == 0; }));
    for (const Packet& p : Sync(*alice))
        atAlice.push_back(p);
    EXPECT_EQ(ExtPackets(atAlice, Ext::HistoryEnd).size(), 1u);
    EXPECT_EQ(ExtPackets(Sync(bob), Ext::OpponentBack).size(), 1u);
}

// Conceding while the opponent's game is held for him gives him the win, as his client would
// have claimed it; he hears of it when he logs in.
TEST_F(ExtensionTest, ConcedingToAHeldPlayerGivesHimTheWin) {
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    BeginGame(bob, alice);
    Play(alice, bob, Honest().inputs, 0, 3);
    alice.Close();
    Sync(bob);
    ASSERT_EQ(svr->HeldGames(), 1);
    bob.Send('f', "3");
    bob.Send('Q', std::string(1, '\0'));
    Sync(bob);
    SettleReferee();
    EXPECT_EQ(svr->HeldGames(), 0);
    EXPECT_EQ(svr->Client(SlotOf(bob)).GamesLost, 1);
    EXPECT_EQ(FileRecord("alice").GamesWon, 1);
    std::vector<Packet> atAlice;
    NewPlayer("alice", false, &atAlice);
    const auto notice = ExtPackets(atAlice, Ext::Notice);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_NE(notice[0].payload.find("conceded"), std::string::npos) << notice[0].payload;
    EXPECT_EQ(ExtPackets(atAlice, Ext::GameStart).size(), 0u) << "nothing left to rejoin";
}

// A watcher who joins after the fifth input gets the game so far and then every input live,
// ending on the players' table; the players see him counted, and he is told how it ended.
TEST_F(ExtensionTest, AWatcherCatchesUpAndFollowsTheGameToItsEnd) {
    const HonestGame& game = Honest();
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    RawClient& carol = NewPlayer("carol");
    BeginGame(bob, alice);
    Play(alice, bob, game.inputs, 0, 5);
    carol.Send(Ext::Letter, WatchRequest(bob.idx));
    std::vector<Packet> atCarol;
    ASSERT_TRUE(WaitFor([&] {
        for (const Packet& p : Sync(carol))
            atCarol.push_back(p);
        return IndexOf(atCarol, Ext::Letter, Ext::HistoryEnd) != -1;
    }));
    ExpectHistory(atCarol, Ext::RoleWatcher, 5);
    EXPECT_EQ(svr->Watchers(), 1);
    for (RawClient* player : {&alice, &bob}) {
        const auto count = ExtPackets(Sync(*player), Ext::Watchers);
        ASSERT_EQ(count.size(), 1u);
        EXPECT_EQ(count[0].payload, std::string("C\1\0", 3));
    }
    bob.Send('b', std::string("private\0", 8)); // in-game chat stays between the players
    Sync(bob);
    Play(alice, bob, game.inputs, 5, game.inputs.size());
    RawClient& winner = game.breakerWon ? alice : bob;
    winner.Send('f', "1");
    Sync(winner);
    SettleReferee();
    atCarol = Sync(carol);
    const auto live = ExtPackets(atCarol, Ext::Input);
    ASSERT_EQ(live.size(), game.inputs.size() - 5);
    std::vector<GameInput> all(game.inputs.begin(), game.inputs.begin() + 5);
    for (const Packet& p : live) {
        Ext::InputMsg in;
        ASSERT_TRUE(Ext::ParseInput(p.payload.data(), static_cast<int>(p.payload.size()), &in));
        all.push_back({in.side - '0', in.letter, std::string(in.payload, in.len)});
    }
    EXPECT_EQ(HashAfter(all, all.size()), game.finalHash);
    EXPECT_EQ(IndexOf(atCarol, 'b'), -1);
    const auto ended = ExtPackets(atCarol, Ext::WatchEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].payload[1], Ext::EndGameOver);
    EXPECT_EQ(svr->Watchers(), 0);
}

// Players who refuse watchers, limits, a flood of requests and a watcher who cannot keep up.
TEST_F(ExtensionTest, WatchingIsRefusedBoundedAndNeverSlowsThePlayers) {
    svr->SetExtensionSettings({60, 1, 600});
    RawClient& alice = NewPlayer("alice");
    RawClient& bob = NewPlayer("bobby");
    RawClient& carol = NewPlayer("carol");
    RawClient& dave = NewPlayer("dave");
    BeginGame(bob, alice);
    Play(alice, bob, Honest().inputs, 0, 3);
    auto refusal = [&](RawClient& c) {
        const auto z = ExtPackets(Sync(c), Ext::WatchEnded);
        return z.size() == 1 && z[0].payload[1] == Ext::EndRefused ? z[0].payload.substr(2)
                                                                   : std::string("(none)");
    };
    // Refused by the setting, then allowed again.
    bob.Send(Ext::Letter, "A0");
    Sync(bob);
    carol.Send(Ext::Letter, WatchRequest(alice.idx));
    EXPECT_EQ(refusal(carol), "The players do not allow others to watch their game");
    bob.Send(Ext::Letter, "A1");
    Sync(bob);
    carol.Send(Ext::Letter, WatchRequest(alice.idx));
    // She watches once the history has come (the referee may be slow to catch up).
    std::vector<Packet> history;
    ASSERT_TRUE(WaitFor([&] {
        for (const Packet& p : Sync(carol))
            history.push_back(p);
        return IndexOf(history, Ext::Letter, Ext::HistoryEnd) != -1;
    }));
    EXPECT_EQ(svr->Watchers(), 1);
    // One watcher a game here.
    dave.Send(Ext::Letter, WatchRequest(alice.idx));
    EXPECT_EQ(refusal(dave), "That game has as many watchers as it may have");
    // A flood: refused once, then ignored, and the server stays responsive.
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += Frame(Ext::Letter, WatchRequest(alice.idx));
    dave.SendRaw(flood);
    const auto floodAnswers = ExtPackets(Sync(dave), Ext::WatchEnded);
    EXPECT_LE(floodAnswers.size(), 10u);
    EXPECT_EQ(floodAnswers.back().payload.substr(2), "Too many watch requests: wait a minute");

    // A watcher who stops reading is cut off once his connection holds too much; the players
    // go on undisturbed and he stays in the lobby.
    const int carolSlot = SlotOf(carol);
    RawClient& aimer = Honest().inputs[3].side == 0 ? alice : bob; // the player to play
    const int small = 4096;
    setsockopt(carol.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    int sent = 0;
    while (svr->Client(carolSlot).WatchingId != 0 && sent < 200000) {
        for (int i = 0; i < 50; ++i, ++sent)
            aimer.Send('g', PointPayload(sent % 500, 200));
        Sync(alice);
        Sync(bob);
    }
    EXPECT_EQ(svr->Client(carolSlot).WatchingId, 0u) << "after " << sent << " arrows";
    EXPECT_TRUE(svr->Client(carolSlot).InUse);
    EXPECT_EQ(svr->Watchers(), 0);
    std::vector<Packet> atCarol;
    ASSERT_TRUE(WaitFor([&] {
        for (const Packet& p : Sync(carol))
            atCarol.push_back(p);
        return !ExtPackets(atCarol, Ext::WatchEnded).empty();
    }));
    EXPECT_EQ(ExtPackets(atCarol, Ext::WatchEnded).back().payload[1], Ext::EndCutOff);
}

} // namespace
