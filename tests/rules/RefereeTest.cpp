// The referee's decisions, row by row: a starting state and a shot result in, the turn,
// groups, flags and commentary out. The shot results are either given as the engine's tally
// or produced by playing a real shot on a real table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TableEngine.h"
#include "rules/Referee.h"

namespace quellin {
namespace {

// One-letter names for the groups, so each row's states read as short braced lists.
constexpr int32_t U = kGroupUndecided;
constexpr int32_t R = kGroupReds;
constexpr int32_t Y = kGroupYellows;
constexpr int32_t B = kGroupBlack;

// The part of the referee's state that rows set and compare. Its defaults give the local player
// the table on an open table with no flags. Rows use positional braces, so {true, R, Y} leaves the
// three trailing flags false.
struct RefState {
    bool myTurn = true;
    int32_t myGroup = U;
    int32_t oppGroup = U;
    bool freeBall = false;
    bool twoVisits = false;
    bool ballInHand = false;
};

// Sets part of the referee's state up, as a snapshot would put it back.
template <typename F> void Change(CReferee& ref, F change) {
    // Reads a full snapshot, lets the lambda edit it and writes all of it back, so every field the
    // lambda does not touch keeps its current value.
    RefereeState state = ref.State();
    change(state);
    ref.Restore(state);
}

// Writes only the six fields RefState holds. gameOver, firstContact, potted and the rest keep what
// BeginGame or an earlier Change left.
void Apply(CReferee& ref, const RefState& want) {
    Change(ref, [&](RefereeState& s) {
        s.myTurn = want.myTurn;
        s.myGroup = want.myGroup;
        s.oppGroup = want.oppGroup;
        s.freeBall = want.freeBall;
        s.twoVisits = want.twoVisits;
        s.ballInHand = want.ballInHand;
    });
}

// Positional braces, so the getters must come in RefState's field order.
RefState Read(const CReferee& ref) {
    return {ref.MyTurn(),   ref.MyGroup(),   ref.OppGroup(),
            ref.FreeBall(), ref.TwoVisits(), ref.BallInHand()};
}

// The row text is streamed into every failure, so a failing table row names itself.
void ExpectState(const RefState& want, const RefState& got, const std::string& row) {
    EXPECT_EQ(want.myTurn, got.myTurn) << row;
    EXPECT_EQ(want.myGroup, got.myGroup) << row;
    EXPECT_EQ(want.oppGroup, got.oppGroup) << row;
    EXPECT_EQ(want.freeBall, got.freeBall) << row;
    EXPECT_EQ(want.twoVisits, got.twoVisits) << row;
    EXPECT_EQ(want.ballInHand, got.ballInHand) << row;
}

// Every test starts from a freshly set-up engine; tests that need a full rack call Rack
// themselves.
class RefereeFixture : public ::testing::Test {
protected:
    void SetUp() override { engine.Setup(1086, 603); }
    TableEngine engine{};
};

// ---------------------------------------------------------------------------------------
// Decisions from a given tally.

struct TallyRow {
    const char* name;
    RefState before;
    // The group of the first ball met, written into the referee before JudgeShot runs; U means the
    // cue ball touched nothing.
    int32_t firstContact;
    ShotTally tally; // potted10, potted20, onTable10, onTable20, cuePotted, blackPotted
    RefState after;
    // The winner is only checked when this is true, so iWin is ignored on rows where the game goes
    // on.
    bool gameOver;
    bool iWin;
    const char* commentary;
};

// As the rows expect, "(1 of 2)" follows the turn when two visits are owed and there is no ball in
// hand. "Position cue ball" replaces both free-ball parts once ball in hand is set. With both
// players on the black, a foul passes the turn without free ball.
const TallyRow kTallyRows[] = {
    {"open table, red first, two reds down: shooter takes reds and plays on",
     {true, U, U},
     R,
     {2, 0, 5, 7, false, false},
     {true, R, Y},
     false,
     false,
     "Your Turn"},
    {"open table, CPU pots a yellow: CPU takes yellows, local gets reds",
     {false, U, U},
     Y,
     {0, 1, 7, 6, false, false},
     {false, R, Y},
     false,
     false,
     "Opponent's Turn"},
    {"open table, a red and a yellow down: table stays open, shooter plays on",
     {true, U, U},
     R,
     {1, 1, 6, 6, false, false},
     {true, U, U},
     false,
     false,
     "Your Turn"},
    {"open table, black hit first, red down: reds assigned, still a foul",
     {true, U, U},
     B,
     {1, 0, 6, 7, false, false},
     {false, R, Y, true, true},
     false,
     false,
     "Foul: Opponent's Turn (1 of 2) - Free Ball"},
    {"open table, black down alone: shooter loses",
     {true, U, U},
     R,
     {0, 0, 7, 7, false, true},
     {false, U, U},
     true,
     false,
     "Game Over - Opponent Wins"},
    {"open table, black down with a red: no group, shooter loses",
     {true, U, U},
     R,
     {1, 0, 6, 7, false, true},
     {false, U, U},
     true,
     false,
     "Game Over - Opponent Wins"},
    {"open table, CPU pots the black: local player wins",
     {false, U, U},
     Y,
     {0, 0, 7, 7, false, true},
     {false, U, U},
     true,
     true,
     "Game Over - You Win!"},
    {"open table, red down but cue ball in off: no group, ball in hand",
     {false, U, U},
     R,
     {1, 0, 6, 7, true, false},
     {true, U, U, true, true, true},
     false,
     false,
     "Foul: Your Turn - Position cue ball"},
    {"groups set, cue ball touches nothing and stays up: free ball, no ball in hand",
     {false, Y, R},
     U,
     {0, 0, 5, 5, false, false},
     {true, Y, R, true, true},
     false,
     false,
     "Foul: Your Turn (1 of 2) - Free Ball"},
    {"groups set, legal pot but cue ball in off: ball in hand wins the text",
     {false, Y, R},
     R,
     {1, 0, 4, 5, true, false},
     {true, Y, R, true, true, true},
     false,
     false,
     "Foul: Your Turn - Position cue ball"},
    {"groups set, own colour first, nothing down: turn passes",
     {true, R, Y},
     R,
     {0, 0, 5, 5, false, false},
     {false, R, Y},
     false,
     false,
     "Opponent's Turn"},
    {"groups set, opponent's colour first: foul",
     {true, R, Y},
     Y,
     {0, 0, 5, 5, false, false},
     {false, R, Y, true, true},
     false,
     false,
     "Foul: Opponent's Turn (1 of 2) - Free Ball"},
    {"groups set, own colour first but an opponent's ball goes down: foul",
     {true, R, Y},
     R,
     {1, 1, 4, 4, false, false},
     {false, R, Y, true, true},
     false,
     false,
     "Foul: Opponent's Turn (1 of 2) - Free Ball"},
    {"free ball: opponent's ball hit first and potted: no foul, plays on, two visits kept",
     {true, R, Y, true, true},
     Y,
     {0, 1, 5, 4, false, false},
     {true, R, Y, false, true},
     false,
     false,
     "Your Turn (1 of 2)"},
    {"second of two visits earned: a miss without foul keeps the table, flag cleared",
     {true, R, Y, false, true},
     R,
     {0, 0, 5, 4, false, false},
     {true, R, Y, false, false},
     false,
     false,
     "Your Turn"},
    {"last red potted legally: shooter plays on, now on the black",
     {true, R, Y},
     R,
     {1, 0, 0, 3, false, false},
     {true, B, Y},
     false,
     false,
     "Your Turn"},
    {"on the black, a yellow hit first: foul",
     {true, B, Y},
     Y,
     {0, 0, 0, 3, false, false},
     {false, B, Y, true, true},
     false,
     false,
     "Foul: Opponent's Turn (1 of 2) - Free Ball"},
    {"opponent pots my last colour for me: my group becomes the black at once",
     {false, R, Y},
     R,
     {1, 0, 0, 4, false, false},
     {true, B, Y, true, true},
     false,
     false,
     "Foul: Your Turn (1 of 2) - Free Ball"},
    {"both on the black, foul without the black: turn passes, no free ball",
     {true, B, B},
     U,
     {0, 0, 0, 0, false, false},
     {false, B, B},
     false,
     false,
     "Opponent's Turn"},
    {"both on the black, foul: flags left over from an earlier foul stay",
     {false, B, B, true, true},
     U,
     {0, 0, 0, 0, false, false},
     {true, B, B, true, true},
     false,
     false,
     "Foul: Your Turn (1 of 2) - Free Ball"},
    {"on the black, black and cue ball down: foul, shooter loses",
     {true, B, Y},
     B,
     {0, 0, 0, 2, true, true},
     {false, B, Y},
     true,
     false,
     "Game Over - Opponent Wins"},
    {"on the black, black down with a colour: foul, shooter loses",
     {true, B, Y},
     B,
     {0, 1, 0, 1, false, true},
     {false, B, Y},
     true,
     false,
     "Game Over - Opponent Wins"},
    {"on the black with a free ball, black down with a colour: shooter wins",
     {true, B, Y, true, true},
     B,
     {0, 1, 0, 1, false, true},
     {false, B, Y, false, true},
     true,
     true,
     "Game Over - You Win!"},
    {"CPU on the black pots it legally: CPU wins",
     {false, Y, B},
     B,
     {0, 0, 0, 3, false, true},
     {false, Y, B},
     true,
     false,
     "Game Over - Opponent Wins"},
    {"groups set, black hit first by a player not on it: foul",
     {true, R, Y},
     B,
     {0, 0, 4, 4, false, false},
     {false, R, Y, true, true},
     false,
     false,
     "Foul: Opponent's Turn (1 of 2) - Free Ball"},
};

TEST_F(RefereeFixture, JudgesAndAnnouncesEachTally) {
    for (const TallyRow& row : kTallyRows) {
        // Racked again for each row, so a cue ball moved off or re-spotted by the previous row
        // does not carry over.
        engine.Rack();
        // Not online, so an opponent's turn is played by the CPU, as the startCpuTurn check below
        // expects.
        CReferee ref(false);
        // BeginGame resets every per-game field and gives the breaker ball in hand, so Apply must
        // come after it to put this row's state in place, including clearing that ball in hand.
        ref.BeginGame(true);
        Apply(ref, row.before);
        // A tally alone moves no ball, so the cue ball is taken off here. That gives AnnounceTurn
        // a potted cue ball to re-spot and the cueBallRespotted check something to find.
        if (row.tally.cuePotted)
            engine.balls[0].x = engine.balls[0].y = kOffTable;
        // firstContact is not part of RefState, so it is set on its own after Apply and is read by
        // JudgeShot together with the tally.
        Change(ref, [&](RefereeState& s) { s.firstContact = row.firstContact; });
        ref.JudgeShot(row.tally);
        // true marks the start of a new visit; the placement test passes false and gets newVisit
        // false.
        const TurnAnnouncement a = ref.AnnounceTurn(engine, true);
        ExpectState(row.after, Read(ref), row.name);
        EXPECT_EQ(row.gameOver, ref.GameOver()) << row.name;
        if (row.gameOver) {
            EXPECT_EQ(row.iWin, ref.IWin()) << row.name;
        }
        EXPECT_EQ(row.commentary, a.commentary) << row.name;
        // Every row here is a live game, so each one is announced as a new visit.
        EXPECT_TRUE(a.announced && a.newVisit) << row.name;
        EXPECT_EQ(row.gameOver, a.gameEnded) << row.name;
        // A CPU game hands the table straight to the CPU; a finished game goes to nobody.
        EXPECT_EQ(!row.gameOver && !ref.MyTurn(), a.startCpuTurn) << row.name;
        EXPECT_EQ(!row.gameOver && ref.MyTurn(), a.enableCueControls) << row.name;
        // A cue ball in the pocket is back on the table once the turn is announced, unless
        // the game is already decided.
        EXPECT_EQ(row.tally.cuePotted && !row.gameOver, a.cueBallRespotted) << row.name;
        // Only a re-spotted cue ball is checked for position; a decided game leaves it where the
        // row put it.
        if (a.cueBallRespotted) {
            EXPECT_FALSE(engine.balls[0].OffTable()) << row.name;
        }
    }
}

// The CPU never places the cue ball: its ball in hand is cleared with the placement flag.
// An online opponent keeps it and places by message.
TEST_F(RefereeFixture, BallInHandForTheOpponentDependsOnTheMode) {
    // One row per mode: the opponent's ball in hand, whether the placement flag was cleared, who
    // starts, and the text.
    struct Row {
        bool online;
        bool ballInHandAfter;
        bool placementCleared;
        bool startCpuTurn;
        const char* commentary;
    };
    // Offline, the CPU's ball in hand is dropped and the text falls back to the free-ball form.
    // Online, ball in hand stays, no CPU turn starts and the text asks for placement.
    const Row rows[] = {
        {false, false, true, true, "Foul: Opponent's Turn (1 of 2) - Free Ball"},
        {true, true, false, false, "Foul: Opponent's Turn - Position cue ball"},
    };
    for (const Row& row : rows) {
        engine.Rack();
        // A copy of the racked table run through PlaceCueBallAuto gives the spot the referee's
        // re-spot should reach, so the check needs no fixed coordinates.
        TableEngine expected = engine;
        expected.balls[0].x = expected.balls[0].y = kOffTable;
        expected.PlaceCueBallAuto();
        CReferee ref(row.online);
        ref.BeginGame(true);
        Apply(ref, {true, R, Y});
        // The copy is taken before this line, so only the real engine has its cue ball off the
        // table.
        engine.balls[0].x = engine.balls[0].y = kOffTable;
        Change(ref, [&](RefereeState& s) { s.firstContact = R; });
        // The local player, with groups set, hits a red first but sends the cue ball in off and
        // pots nothing: a foul that hands the opponent the table.
        ref.JudgeShot(ShotTally{0, 0, 7, 7, true, false});
        const TurnAnnouncement a = ref.AnnounceTurn(engine, true);
        EXPECT_EQ(row.ballInHandAfter, ref.BallInHand()) << row.online;
        EXPECT_EQ(row.placementCleared, a.placementCleared) << row.online;
        EXPECT_EQ(row.startCpuTurn, a.startCpuTurn) << row.online;
        EXPECT_EQ(row.commentary, a.commentary) << row.online;
        EXPECT_TRUE(a.cueBallRespotted);
        EXPECT_EQ(expected.balls[0].x, engine.balls[0].x);
        EXPECT_EQ(expected.balls[0].y, engine.balls[0].y);
        // In neither mode does handing the table to the opponent bring the window forward.
        EXPECT_FALSE(a.activateWindow);
    }
}

TEST(RefereeContact, FirstContactIsTheBallTheCueBallMetAndLaterOnesAreIgnored) {
    struct Row {
        std::vector<std::pair<int32_t, int32_t>> contacts;
        int32_t first;
    };
    // The first contact recorded sets the group. A later call leaves it, even one between two
    // object balls after the cue ball's first contact, as the fourth row shows. An empty list
    // leaves U.
    const Row rows[] = {
        {{}, U},
        {{{kGroupCue, R}}, R},
        {{{kGroupCue, B}, {kGroupCue, Y}}, B},
        {{{kGroupCue, Y}, {B, R}}, Y},
        // Two object balls touching before the cue ball arrives: the lower slot's group.
        {{{B, Y}, {kGroupCue, R}}, B},
    };
    for (const Row& row : rows) {
        CReferee ref;
        // Cleared to U, so only this row's contacts can set it.
        Change(ref, [&](RefereeState& s) { s.firstContact = U; });
        for (const auto& [a, b] : row.contacts)
            ref.RecordContact(a, b);
        EXPECT_EQ(row.first, ref.FirstContact());
    }
}

TEST_F(RefereeFixture, ForcedPlacementGivesBallInHandWithTheCueBallOnTheTable) {
    CReferee ref(true);
    ref.BeginGame(true);
    // Two separate Change calls; each writes the whole snapshot back, so the second keeps the
    // first's edit.
    Change(ref, [&](RefereeState& s) { s.ballInHand = false; });
    Change(ref, [&](RefereeState& s) { s.forcePlacement = true; });
    const int64_t rackX = engine.balls[0].x;
    // A forced placement turns into ball in hand, is consumed, and the cue ball is placed by the
    // automatic scan even though it was on the table.
    EXPECT_TRUE(ref.CheckCueBallInHand(engine));
    EXPECT_TRUE(ref.BallInHand());
    EXPECT_FALSE(ref.ForcedPlacementPending());
    EXPECT_NE(rackX, engine.balls[0].x); // re-spotted by the automatic scan
    // With the cue ball on the table and nothing forced, no ball in hand and no movement.
    const int64_t x = engine.balls[0].x;
    // Once nothing is forced and the cue ball is on the table, the check returns false, clears
    // ball in hand and leaves the cue ball where it is.
    EXPECT_FALSE(ref.CheckCueBallInHand(engine));
    EXPECT_FALSE(ref.BallInHand());
    EXPECT_EQ(x, engine.balls[0].x);
}

// The shot-clock foul hands over the table with free ball and two visits, even between two
// players on the black, and passes an existing ball in hand on without re-spotting.
TEST_F(RefereeFixture, ShotClockFoulHandsOverTheTable) {
    struct Row {
        RefState before;
        bool cueOff;
        RefState after;
        const char* commentary;
    };
    // The last row already has ball in hand with the cue ball off. The foul keeps ball in hand,
    // gives the placement text and leaves the cue ball off, as the check below expects.
    const Row rows[] = {
        {{true, R, Y},
         false,
         {false, R, Y, true, true},
         "Foul: Opponent's Turn (1 of 2) - Free Ball"},
        {{false, R, Y}, false, {true, R, Y, true, true}, "Foul: Your Turn (1 of 2) - Free Ball"},
        {{true, B, B},
         false,
         {false, B, B, true, true},
         "Foul: Opponent's Turn (1 of 2) - Free Ball"},
        {{true, R, Y, false, false, true},
         true,
         {false, R, Y, true, true, true},
         "Foul: Opponent's Turn - Position cue ball"},
    };
    for (const Row& row : rows) {
        engine.Rack();
        CReferee ref(true);
        ref.BeginGame(true);
        Apply(ref, row.before);
        if (row.cueOff)
            engine.balls[0].x = engine.balls[0].y = kOffTable;
        // The time-out foul needs no tally or first contact; it judges from the state Apply set
        // and from the engine.
        const TurnAnnouncement a = ref.ApplyTimeOutFoul(engine);
        ExpectState(row.after, Read(ref), row.commentary);
        EXPECT_EQ(row.commentary, a.commentary);
        // The foul leaves noInHandCheck clear.
        EXPECT_FALSE(ref.State().noInHandCheck);
        // No row re-spots here: a cue ball on the table stays put, and one off it waits for the
        // player who has ball in hand.
        EXPECT_FALSE(a.cueBallRespotted);
        EXPECT_EQ(row.cueOff, engine.balls[0].OffTable());
        EXPECT_TRUE(a.newVisit);
    }
}

// Ball in hand set, then cleared, as after a placement just made. AnnounceTurn with false keeps
// the same visit, and the text drops the placement part but keeps the free-ball part.
TEST_F(RefereeFixture, PlacementAnnouncementKeepsTheClockAndDropsThePositionText) {
    CReferee ref(true);
    ref.BeginGame(true);
    Apply(ref, {true, R, Y, true, true, true});
    Change(ref, [&](RefereeState& s) { s.ballInHand = false; });
    const TurnAnnouncement a = ref.AnnounceTurn(engine, false);
    EXPECT_FALSE(a.newVisit);
    EXPECT_EQ("Foul: Your Turn (1 of 2) - Free Ball", a.commentary);
    EXPECT_TRUE(a.enableCueControls);
    EXPECT_FALSE(a.activateWindow); // online games never pull the window forward
    // The same announcement in an offline game does pull the window forward.
    CReferee offline(false);
    offline.BeginGame(true);
    EXPECT_TRUE(offline.AnnounceTurn(engine, false).activateWindow);
}

TEST_F(RefereeFixture, AnAbandonedGameIsNeitherJudgedNorAnnounced) {
    CReferee ref(true);
    ref.BeginGame(true);
    Apply(ref, {true, R, Y});
    // With the game marked inactive, even a tally with the black and the cue ball down must leave
    // every field as Apply set it.
    Change(ref, [&](RefereeState& s) { s.gameActive = false; });
    Change(ref, [&](RefereeState& s) { s.firstContact = U; });
    ref.JudgeShot(ShotTally{0, 0, 7, 7, true, true});
    // The cue ball is taken off only after judging, so the check below shows AnnounceTurn does not
    // re-spot it either.
    engine.balls[0].x = engine.balls[0].y = kOffTable;
    const TurnAnnouncement a = ref.AnnounceTurn(engine, true);
    ExpectState({true, R, Y}, Read(ref), "abandoned");
    EXPECT_FALSE(ref.GameOver());
    EXPECT_FALSE(a.announced);
    EXPECT_TRUE(a.commentary.empty());
    EXPECT_TRUE(engine.balls[0].OffTable());
    // Tallying through the engine is skipped too: nothing is counted.
    ref.JudgeShot(engine);
    EXPECT_EQ(0, ref.Potted()[0]);
}

TEST(RefereeStart, BeginGameResetsEveryPerGameField) {
    for (bool localBreaks : {true, false}) {
        CReferee ref;
        // Every field is set opposite to what BeginGame should leave, so each reset is seen to
        // happen.
        Apply(ref, {!localBreaks, B, Y, true, true, false});
        Change(ref, [&](RefereeState& s) { s.gameOver = true; });
        Change(ref, [&](RefereeState& s) { s.noInHandCheck = true; });
        Change(ref, [](RefereeState& s) { s.potted.fill(1); });
        ref.BeginGame(localBreaks);
        // The breaker is to shoot with ball in hand, groups are undecided and both foul flags are
        // clear.
        ExpectState({localBreaks, U, U, false, false, true}, Read(ref), "begin");
        EXPECT_FALSE(ref.GameOver());
        EXPECT_FALSE(ref.State().noInHandCheck);
        for (uint8_t p : ref.Potted())
            EXPECT_EQ(0, p);
    }
}

// ---------------------------------------------------------------------------------------
// Real shots on a real table: contacts come from the engine's steps, the tally from its
// count of the balls off the table.

// Everything but the listed balls is off the table and already counted.
void Lay(TableEngine& e, CReferee& ref,
         const std::vector<std::pair<int, std::pair<int64_t, int64_t>>>& balls) {
    // Every ball is first taken off and marked as counted, then only the listed ones come back
    // uncounted. That way JudgeShot(engine) treats just the balls this shot sends off as potted.
    e.Rack();
    for (int i = 0; i < kBallCount; ++i) {
        e.balls[i].x = e.balls[i].y = kOffTable;
        Change(ref, [i](RefereeState& s) { s.potted[static_cast<size_t>(i)] = 1; });
    }
    for (const auto& [slot, pos] : balls) {
        e.balls[slot].x = pos.first;
        e.balls[slot].y = pos.second;
        const size_t placed = static_cast<size_t>(slot);
        Change(ref, [placed](RefereeState& s) { s.potted[placed] = 0; });
    }
    // Runs after the last position change, so whatever per-shot state it keeps starts from this
    // layout.
    e.ResetShotState();
}

void PlayToRest(TableEngine& e, CReferee& ref) {
    // Cleared so only contacts from this shot's steps can set the first contact.
    Change(ref, [&](RefereeState& s) { s.firstContact = kGroupUndecided; });
    // Set before the loop so Step runs at least once; the loop ends when a step leaves no ball
    // moving.
    e.anyMoving = 1;
    while (e.anyMoving) {
        e.Step();
        if (e.ballContact)
            ref.RecordContact(e.contactGroupA, e.contactGroupB);
    }
}

// balls lists (slot, (x, y)) pairs laid by Lay; angle, power and vertical go to Shoot; foul is
// what JudgeShot(engine) should return.
struct ShotRow {
    const char* name;
    RefState before;
    std::vector<std::pair<int, std::pair<int64_t, int64_t>>> balls;
    int64_t angle;
    int64_t power;
    int64_t vertical;
    RefState after;
    bool gameOver;
    bool iWin;
    const char* commentary;
    bool foul;
};

// The directions are in the engine's trig units. Angle 0 drives up the table, and trig.pi32 is the
// angle used for the leftward shot, as the row names describe.
TEST_F(RefereeFixture, JudgesRealShots) {
    // Straight up the table's middle into the top middle pocket.
    const int64_t mid = engine.halfWidth;
    const int64_t up = 0;
    const int64_t left = engine.trig.pi32;
    // The third row uses the same layout as the first, but with more power and a vertical value of
    // 100, so the cue ball follows the red into the pocket, as its name says.
    const ShotRow rows[] = {
        {"open table: a red potted straight assigns the reds",
         {true, U, U},
         {{0, {mid, 40000000}},
          {2, {mid, 20000000}},
          {3, {20000000, 40000000}},
          {9, {20000000, 20000000}},
          {1, {90000000, 50000000}}},
         up,
         60,
         0,
         {true, R, Y},
         false,
         false,
         "Your Turn",
         false},
        {"groups set: the cue ball runs into the side cushion touching nothing",
         {true, R, Y},
         {{0, {mid, 40000000}},
          {2, {30000000, 15000000}},
          {9, {20000000, 20000000}},
          {1, {90000000, 50000000}}},
         left,
         30,
         0,
         {false, R, Y, true, true},
         false,
         false,
         "Foul: Opponent's Turn (1 of 2) - Free Ball",
         true},
        {"groups set: the cue ball follows the red into the pocket",
         {false, Y, R},
         {{0, {mid, 40000000}},
          {2, {mid, 20000000}},
          {3, {20000000, 40000000}},
          {9, {20000000, 20000000}},
          {1, {90000000, 50000000}}},
         up,
         80,
         100,
         {true, Y, R, true, true, true},
         false,
         false,
         "Foul: Your Turn - Position cue ball",
         true},
        {"on the black: the black potted cleanly wins",
         {true, B, Y},
         {{0, {mid, 40000000}}, {1, {mid, 20000000}}, {9, {20000000, 20000000}}},
         up,
         60,
         0,
         {false, B, Y},
         true,
         true,
         "Game Over - You Win!",
         false},
        {"open table: the black potted loses",
         {true, U, U},
         {{0, {mid, 40000000}},
          {1, {mid, 20000000}},
          {2, {20000000, 40000000}},
          {9, {20000000, 20000000}}},
         up,
         60,
         0,
         {false, U, U},
         true,
         false,
         "Game Over - Opponent Wins",
         true},
    };
    // BeginGame zeroes the potted counts, so Lay must come after it, and Apply last, so the row's
    // state overrides what BeginGame set.
    for (const ShotRow& row : rows) {
        CReferee ref(false);
        ref.BeginGame(true);
        Lay(engine, ref, row.balls);
        Apply(ref, row.before);
        engine.Shoot(row.angle, row.power, 0, row.vertical);
        PlayToRest(engine, ref);
        // A shot the engine flags as inconsistent would make the judgement meaningless, so the row
        // stops here instead of going on.
        ASSERT_EQ(0, engine.errorCode) << row.name;
        // JudgeShot(engine) both tallies the balls off the table and returns whether the shot was
        // a foul.
        EXPECT_EQ(row.foul, ref.JudgeShot(engine)) << row.name;
        const TurnAnnouncement a = ref.AnnounceTurn(engine, true);
        ExpectState(row.after, Read(ref), row.name);
        EXPECT_EQ(row.gameOver, ref.GameOver()) << row.name;
        if (row.gameOver) {
            EXPECT_EQ(row.iWin, ref.IWin()) << row.name;
        }
        EXPECT_EQ(row.commentary, a.commentary) << row.name;
        // Every ball off the table is now counted, so a second tally finds nothing new.
        for (int i = 0; i < kBallCount; ++i)
            EXPECT_EQ(engine.balls[i].OffTable() && i != 0, ref.Potted()[i] != 0 && i != 0)
                << row.name << " ball " << i;
    }
}

} // namespace
} // namespace quellin
