// The server referees every paired game: claimed results are recorded only when the game, as
// the server followed it, bears them out.
#include "HonestGame.h"
#include "ServerTestSupport.h"
#include "replay/ReplayPlayer.h"

namespace {

class RefereeTest : public ServerTest {
protected:
    // Sends the inputs from their sides, each once the server has taken the one before (two
    // sockets would otherwise race), and waits until the referee has followed them.
    void Play(RawClient& breaker, RawClient& offerer, const std::vector<GameInput>& inputs) {
        for (const GameInput& in : inputs) {
            RawClient& from = in.side == 0 ? breaker : offerer;
            from.Send(in.type, in.payload);
            Sync(from);
        }
        Sync(breaker);
        Sync(offerer);
        Settle();
    }
    void Settle() { SettleReferee(); }
    int Ratings(const std::vector<Packet>& got) { return CountType(got, 'V'); }

    static const HonestGame& Honest() {
        static const HonestGame game = PlayHonestGame();
        return game;
    }
};

// Forged wins: before any shot, in the middle of a game, and "opponent gone" while he plays.
// Each is refused and logged, the forger is taken to have conceded, and the partner's client,
// answering "2" as it does to a concession, gets the win.
TEST_F(RefereeTest, ForgedClaimsAreRefusedAndCountAsTheForgersConcession) {
    struct Case {
        const char* what;
        size_t inputsFirst;
        char code;
    } cases[] = {{"a win before any shot", 0, '1'},
                 {"a win in the middle of the game", 4, '1'},
                 {"the partner gone while he plays", 4, '2'}};
    RawClient& forger = Player("forger");
    RawClient& honest = Player("honest");
    RawClient& onlooker = Player("onlooker");
    int refused = 0;
    for (const Case& c : cases) {
        BeginGame(honest, forger);
        std::vector<GameInput> first(Honest().inputs.begin(),
                                     Honest().inputs.begin() + static_cast<long>(c.inputsFirst));
        Play(forger, honest, first);
        Sync(onlooker);
        forger.Send('f', std::string(1, c.code));
        Sync(forger);
        Settle();
        std::vector<Packet> atHonest = Sync(honest);
        EXPECT_EQ(CountType(atHonest, 'f'), 1) << c.what << ": told the game is over";
        EXPECT_EQ(Ratings(Sync(onlooker)), 0) << c.what << ": nothing recorded for the forger";
        EXPECT_EQ(svr->ClaimsRefused(), static_cast<uint64_t>(++refused)) << c.what;
        EXPECT_TRUE(ErrorLogged(std::string("Referee: claim ") + c.code +
                                " by [forger] against [honest] refused"))
            << c.what;
        // The honest client answers the end of the game with "2": his win.
        honest.Send('f', "2");
        Sync(honest);
        Settle();
        EXPECT_EQ(Ratings(Sync(onlooker)), 2) << c.what;
        EXPECT_EQ(svr->Client(SlotOf(honest)).GamesWon, refused) << c.what;
        EXPECT_EQ(svr->Client(SlotOf(forger)).GamesWon, 0) << c.what;
        honest.Send('Q', std::string(1, '\0'));
        forger.Send('Q', std::string(1, '\0'));
        Sync(honest);
        Sync(forger);
    }
}

// A game won on the table: the winner's "1" is recorded as before, the loser's is refused.
TEST_F(RefereeTest, AWinOnTheTableIsRecordedAndTheLoserCannotClaimIt) {
    const HonestGame& game = Honest();
    ASSERT_TRUE(game.decided) << "the computer finishes its games";
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    RawClient& onlooker = Player("onlooker");
    BeginGame(o, b);
    Play(b, o, game.inputs);
    RawClient& winner = game.breakerWon ? b : o;
    RawClient& loser = game.breakerWon ? o : b;
    Sync(onlooker);
    loser.Send('f', "1");
    Sync(loser);
    Settle();
    EXPECT_EQ(Ratings(Sync(onlooker)), 0);
    EXPECT_TRUE(ErrorLogged("the game was lost on the table"));
    winner.Send('f', "1");
    Sync(winner);
    Settle();
    EXPECT_EQ(Ratings(Sync(onlooker)), 2);
    EXPECT_EQ(svr->Client(SlotOf(winner)).GamesWon, 1);
    EXPECT_EQ(svr->Client(SlotOf(loser)).GamesLost, 1);
    EXPECT_EQ(svr->ClaimsRefused(), 1u);
    EXPECT_EQ(svr->RefereeFaults(), 0u);
}

// Conceding ("3") or dropping out gives the partner's "2" its win at once.
TEST_F(RefereeTest, AConcessionOrADropGivesThePartnerTheWin) {
    for (bool drop : {false, true}) {
        RawClient& o = Player(drop ? "offerer2" : "offerer");
        RawClient& b = Player(drop ? "breaker2" : "breaker");
        BeginGame(o, b);
        Play(b, o, {Honest().inputs.begin(), Honest().inputs.begin() + 3});
        if (drop) {
            o.Close();
            for (int i = 0; i < 200 && svr->Client(SlotOf(b)).pGmeOpnt->InUse; ++i)
                PumpServer();
        } else {
            o.Send('f', "3");
            Sync(o);
        }
        std::vector<Packet> atB = Sync(b);
        EXPECT_EQ(CountType(atB, drop ? 'H' : 'f'), 1) << drop;
        b.Send('f', "2");
        Sync(b);
        Settle();
        EXPECT_EQ(svr->Client(SlotOf(b)).GamesWon, 1) << drop;
        const int lost = drop ? FileRecord("offerer2").GamesLost : svr->Client(SlotOf(o)).GamesLost;
        EXPECT_EQ(lost, 1) << drop;
    }
    EXPECT_EQ(svr->ClaimsRefused(), 0u);
}

// What no conforming client sends in the game's state is never relayed: the sender is removed
// as for a protocol error, and his partner's "2" stands. Each packet would otherwise close the
// victim's client, stop its game, or win on the table for the attacker.
TEST_F(RefereeTest, PacketsNoClientSendsNowRemoveTheSenderAndGiveThePartnerTheWin) {
    const auto& inputs = Honest().inputs;
    ASSERT_EQ(inputs[0].side, 0) << "the breaker breaks";
    // After the break: the side to play, and the one who waits.
    size_t firstOffererInput = 0;
    while (inputs[firstOffererInput].side == 0)
        ++firstOffererInput;
    struct Case {
        const char* what;
        size_t inputsFirst; // honest inputs played before the attack
        int attacker;       // 0 the breaker, 1 the offerer
        char type;
        std::string payload;
    } cases[] = {
        {"a time-out during the partner's visit", 0, 1, Pckt::PlyrTimeOut, "A"},
        {"a shot during the partner's visit", 0, 1, Pckt::MoveData,
         MovePayload(300, 300, 60, 0, 0)},
        {"a placement during the partner's visit", firstOffererInput, 0, Pckt::CueBallPos,
         PointPayload(250, 300)},
        {"an aim arrow during the partner's visit", firstOffererInput, 0, Pckt::ArrowPosition,
         PointPayload(250, 300)},
        {"a letter no client knows", 0, 0, 'a', "A"},
        {"a shot of nine bytes", 0, 0, Pckt::MoveData, std::string(9, '\1')},
        {"chat without its end", 0, 1, Pckt::ChatTextP2P, "gg"},
        {"a second acceptance mid-game", firstOffererInput, 1, Pckt::GameAccepted, "A"},
        {"a refusal mid-game", 0, 1, Pckt::GameRefused, "A"},
    };
    RawClient& onlooker = Player("onlooker");
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(n++);
        RawClient& o = Player("offerer" + tag);
        RawClient& b = Player("breaker" + tag);
        BeginGame(o, b);
        Play(b, o, {inputs.begin(), inputs.begin() + static_cast<long>(c.inputsFirst)});
        RawClient& attacker = c.attacker == 0 ? b : o;
        RawClient& victim = c.attacker == 0 ? o : b;
        attacker.Send(c.type, c.payload);
        EXPECT_TRUE(attacker.WaitClosed()) << c.what;
        const std::vector<Packet> atVictim = Sync(victim);
        EXPECT_EQ(CountType(atVictim, c.type), 0) << c.what << ": not relayed";
        EXPECT_EQ(CountType(atVictim, 'H'), 1) << c.what << ": the victim sees him go";
        victim.Send('f', "2");
        Sync(victim);
        SettleReferee();
        EXPECT_EQ(svr->Client(SlotOf(victim)).GamesWon, 1) << c.what;
        EXPECT_EQ(FileRecord(attacker.name).GamesLost, 1) << c.what;
        victim.Send('Q', std::string(1, '\0'));
        Sync(victim);
    }
    EXPECT_EQ(svr->Counters().inputsRefused, static_cast<uint64_t>(n));
    EXPECT_EQ(svr->ClaimsRefused(), 0u);
    Sync(onlooker);
}

// A raw client floods time-outs and claims the win: only the first time-out is his to send,
// the second removes him, and the victim's claim is recorded.
TEST_F(RefereeTest, AFloodOfInputsCannotMakeAGameUnfollowable) {
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    BeginGame(o, b);
    std::string flood;
    for (int i = 0; i < 1025; ++i)
        flood += Frame(Pckt::PlyrTimeOut, "A");
    flood += Frame('f', "1");
    b.SendRaw(flood);
    EXPECT_TRUE(b.WaitClosed());
    std::vector<Packet> atO = Sync(o);
    EXPECT_EQ(CountType(atO, Pckt::PlyrTimeOut), 1);
    EXPECT_EQ(CountType(atO, 'f'), 0) << "the flooder's claim never came to anything";
    o.Send('f', "2");
    Sync(o);
    Settle();
    EXPECT_EQ(svr->Client(SlotOf(o)).GamesWon, 1);
    EXPECT_EQ(FileRecord("breaker").GamesLost, 1);
    EXPECT_EQ(svr->RefereeFaults(), 0u);
}

// A forged "1" sent together with one more input waits for the table, is refused as the
// forger's concession, and the honest partner's claim is recorded.
TEST_F(RefereeTest, AForgedClaimBehindAnInputIsDecidedOnTheTableAndCostsTheForger) {
    const auto& inputs = Honest().inputs;
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    RawClient& onlooker = Player("onlooker");
    BeginGame(o, b);
    // The breaker's first visit, with the forged claim right behind its last input.
    size_t end = 0;
    while (inputs[end].side == 0)
        ++end;
    Play(b, o, {inputs.begin(), inputs.begin() + static_cast<long>(end - 1)});
    b.SendRaw(Frame(inputs[end - 1].type, inputs[end - 1].payload) + Frame('f', "1"));
    Sync(b);
    Settle();
    EXPECT_TRUE(ErrorLogged("Referee: claim 1 by [breaker] against [offerer] refused"));
    std::vector<Packet> atO = Sync(o);
    EXPECT_EQ(CountType(atO, 'f'), 1) << "the partner hears the game is over";
    o.Send('f', "2");
    Sync(o);
    Settle();
    EXPECT_EQ(Ratings(Sync(onlooker)), 2);
    EXPECT_EQ(svr->Client(SlotOf(o)).GamesWon, 1);
    EXPECT_EQ(svr->Client(SlotOf(b)).GamesLost, 1);
}

// The table decides: when the winner leaves before claiming, the win is recorded for him, and
// the loser's "2" takes nothing, whether the winner closed or went back to the lobby.
TEST_F(RefereeTest, TheLoserOfADecidedGameCannotTakeTheWinWhenTheWinnerLeaves) {
    const HonestGame& game = Honest();
    ASSERT_TRUE(game.decided);
    for (const bool closes : {true, false}) {
        const std::string tag = closes ? "1" : "2";
        RawClient& o = Player("offerer" + tag);
        RawClient& b = Player("breaker" + tag);
        BeginGame(o, b);
        Play(b, o, game.inputs);
        RawClient& winner = game.breakerWon ? b : o;
        RawClient& loser = game.breakerWon ? o : b;
        const std::string winnerName = winner.name;
        if (closes) {
            winner.Close();
            for (int i = 0; i < 2000 && svr->OnlinePlayer(winnerName) != nullptr; ++i)
                PumpServer();
        } else {
            winner.Send('Q', std::string(1, '\0'));
            Sync(winner);
        }
        loser.Send('f', "2");
        Sync(loser);
        Settle();
        EXPECT_EQ(svr->Client(SlotOf(loser)).GamesLost, 1) << closes;
        EXPECT_EQ(svr->Client(SlotOf(loser)).GamesWon, 0) << closes;
        const int won =
            closes ? FileRecord(winnerName).GamesWon : svr->Client(SlotOf(winner)).GamesWon;
        EXPECT_EQ(won, 1) << closes;
        loser.Send('Q', std::string(1, '\0'));
        Sync(loser);
    }
}

// The winner's client claims and goes back to the lobby right behind its last shot; the loser
// leaves at once. The claim waits for the table, which the leaving cannot cut short.
TEST_F(RefereeTest, AnHonestWinIsRecordedHoweverFastBothPlayersLeave) {
    const HonestGame& game = Honest();
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    BeginGame(o, b);
    const size_t last = game.inputs.size() - 1;
    Play(b, o, {game.inputs.begin(), game.inputs.begin() + static_cast<long>(last)});
    RawClient& winner = game.inputs[last].side == 0 ? b : o;
    RawClient& loser = game.inputs[last].side == 0 ? o : b;
    ASSERT_EQ(&winner, game.breakerWon ? &b : &o) << "the winner pots the black";
    winner.SendRaw(Frame(game.inputs[last].type, game.inputs[last].payload) + Frame('f', "1") +
                   Frame('Q', std::string(1, '\0')));
    loser.SendRaw(Frame('f', "3") + Frame('Q', std::string(1, '\0')));
    Sync(winner);
    Sync(loser);
    Settle();
    EXPECT_EQ(svr->Client(SlotOf(winner)).GamesWon, 1);
    EXPECT_EQ(svr->Client(SlotOf(loser)).GamesLost, 1);
    EXPECT_EQ(svr->ClaimsRefused(), 0u);
    EXPECT_EQ(svr->RefereeFaults(), 0u);
}

} // namespace

namespace {

// Every finished game goes to the archive once both players have left it: written from the
// breaker's side, it verifies, and it ends as the table did.
TEST_F(RefereeTest, AFinishedGameIsArchivedAndVerifies) {
    const HonestGame& game = Honest();
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    BeginGame(o, b);
    Play(b, o, game.inputs);
    RawClient& winner = game.breakerWon ? b : o;
    winner.Send('f', "1");
    Sync(winner);
    Settle();
    EXPECT_EQ(svr->Archive().Size(), 0u) << "not while the players are still at the table";
    o.Send('Q', std::string(1, '\0'));
    b.Send('Q', std::string(1, '\0'));
    Sync(o);
    Sync(b);
    Settle();
    ASSERT_EQ(svr->Archive().Size(), 1u);
    const ArchivedGame* archived = svr->Archive().Recent(1).front();
    EXPECT_EQ(archived->breaker, "breaker");
    EXPECT_EQ(archived->opponent, "offerer");
    EXPECT_EQ(archived->end, game.breakerWon ? ReplayEnd::Win : ReplayEnd::Loss);
    std::string text;
    ASSERT_TRUE(svr->Archive().ReadText(archived->id, text));
    quellin::Replay replay;
    quellin::CReplayVerifier verifier;
    const quellin::ReplayVerdict verdict = verifier.VerifyText(text, replay);
    EXPECT_TRUE(verdict.ok) << verdict.error.Message();
    EXPECT_EQ(replay.mode, quellin::GameMode::Online);
    EXPECT_TRUE(replay.localBreaks);
    ASSERT_FALSE(verifier.Positions().empty());
    EXPECT_EQ(quellin::HashBalls(verifier.Positions().back().engine), game.finalHash);
}

// A winner's client claims and goes back to the lobby at once, or closes: the referee may still
// be catching up with the game, and the claim stands all the same.
TEST_F(RefereeTest, AClaimStandsWhenTheClaimantLeavesBeforeItIsDecided) {
    const HonestGame& game = Honest();
    for (const bool disconnects : {false, true}) {
        const std::string n = disconnects ? "1" : "0";
        RawClient& o = Player("offerer" + n);
        RawClient& b = Player("breaker" + n);
        BeginGame(o, b);
        Play(b, o, game.inputs);
        RawClient& winner = game.breakerWon ? b : o;
        RawClient& loser = game.breakerWon ? o : b;
        const std::string winnerName = winner.name;
        std::string claimAndLeave = Frame('f', "1");
        claimAndLeave += Frame('Q', std::string(1, '\0'));
        winner.SendRaw(claimAndLeave);
        if (disconnects)
            winner.Close();
        // The claim waits for the referee to follow the whole game: slow under sanitizers.
        Packet told;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do
            loser.Until('f', &told);
        while (told.type != 'f' && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(told.type, 'f') << disconnects << ": the loser is told";
        Settle();
        EXPECT_EQ(svr->Client(SlotOf(loser)).GamesLost, 1) << disconnects;
        if (disconnects)
            EXPECT_EQ(FileRecord(winnerName).GamesWon, 1);
        else
            EXPECT_EQ(svr->Client(SlotOf(winner)).GamesWon, 1);
        EXPECT_FALSE(ErrorLogged("before his claim")) << disconnects;
        EXPECT_EQ(svr->ClaimsRefused(), 0u);
        loser.Send('Q', std::string(1, '\0'));
        Sync(loser);
    }
}

// A game given up before the end is archived as the concession it was; a pairing with no shot
// leaves no file.
TEST_F(RefereeTest, AConcededGameIsArchivedAsAConcessionAndAnEmptyOneNotAtAll) {
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    for (bool withShots : {false, true}) {
        BeginGame(o, b);
        if (withShots)
            Play(b, o, {Honest().inputs.begin(), Honest().inputs.begin() + 3});
        b.Send('f', "3"); // the breaker concedes
        Sync(b);
        o.Send('f', "2");
        Sync(o);
        o.Send('Q', std::string(1, '\0'));
        b.Send('Q', std::string(1, '\0'));
        Sync(o);
        Sync(b);
        Settle();
    }
    int shots = 0;
    for (size_t i = 0; i < 3; ++i)
        shots += Honest().inputs[i].type == Pckt::MoveData;
    ASSERT_EQ(svr->Archive().Size(), 1u);
    EXPECT_EQ(svr->Archive().Recent(1).front()->end, ReplayEnd::Concession);
    EXPECT_EQ(svr->Archive().Recent(1).front()->shots, shots);
}

} // namespace
