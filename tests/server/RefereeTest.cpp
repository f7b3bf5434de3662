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

// Inputs a client would never send are followed as the receiving client applies them, so the
// game stays followable: its table after them is the one a client reaches.
TEST_F(RefereeTest, BadInputsAreFollowedAsTheReceivingClientAppliesThem) {
    using namespace quellin;
    const std::vector<GameInput> bad = {
        {1, Pckt::MoveData, MovePayload(300, 300, 60, 0, 0)},           // the offerer shoots first
        {0, Pckt::CueBallPos, PointPayload(900, 100)},                  // outside the D
        {0, Pckt::CueBallPos, PointPayload(250, 300)},                  // not in hand any more
        {0, Pckt::MoveData, MovePayload(-5000, 9000, 1000, -900, 900)}, // out of range
        {1, Pckt::PlyrTimeOut, "A"},
        {0, Pckt::MoveData, std::string("\1\2", 2)}, // malformed: ignored
        {1, Pckt::MoveData, MovePayload(700, 320, 100, 40, -40)},
    };
    CGameCore local(GameMode::Online);
    local.SetRecording(false);
    local.SetUpTable(kReplayTableWidth, kReplayTableHeight);
    local.AwaitPartner();
    local.Begin(true, {});
    for (const GameInput& in : bad) {
        if (in.type == Pckt::MoveData && in.payload.size() == MOVE_DATA_SZ) {
            MoveDataMsg m{};
            ASSERT_TRUE(ParseMoveData(in.payload.data(), MOVE_DATA_SZ, &m));
            local.StrikeAt(m.AimX, m.AimY, m.Power, m.SideSpin, m.TopSpin);
            local.StartShot();
            local.FinishShot();
        } else if (in.type == Pckt::CueBallPos) {
            PixelPoint at{};
            ASSERT_TRUE(ParsePixelPoint(in.payload.data(), PIXEL_POINT_SZ, &at));
            TurnAnnouncement ignored;
            local.PlaceOpponentCueBall(at.X, at.Y, ignored);
        } else if (in.type == Pckt::PlyrTimeOut) {
            local.TimeOut();
        }
    }
    RawClient& o = Player("offerer");
    RawClient& b = Player("breaker");
    BeginGame(o, b);
    Play(b, o, bad);
    const ClientData& bc = svr->Client(SlotOf(b));
    svr->LiveTableOf(&bc); // asks the referee to follow the game up to now
    SettleReferee();
    RefereeStatus status;
    ASSERT_TRUE(svr->Referee()->Status(bc.GameId, status));
    EXPECT_FALSE(status.faulted);
    EXPECT_EQ(status.applied, 6u) << "the malformed shot is not an input";
    EXPECT_EQ(status.hash, HashBalls(local.Engine()));
    EXPECT_EQ(status.shots, 3);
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
