// Replays: whole games recorded as they were played (computer games through the headless
// match runner, practice and online games the way the game form plays them), written,
// read back and verified on a fresh engine and referee; and bad files, each with its message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordedGames.h"
#include "replay/ReplayPlayer.h"

namespace quellin {
namespace {

using testing::CpuGameSetup;
using testing::LiveGame;
using testing::RecordCpuGame;
using testing::RecordedGame;

// A spot inside the D, in table pixels.
void DSpot(const TableEngine& e, int32_t& x, int32_t& y) {
    // The point lies half a D radius beyond the baulk line, at the D's centre height, and is
    // divided down to table pixels by truncation.
    x = static_cast<int32_t>((e.baulkX + e.dRadius / 2) / 100000);
    y = static_cast<int32_t>(e.dCentreY / 100000);
}

RecordedGame FromLive(LiveGame& g) {
    RecordedGame out;
    out.replay = g.Game();
    out.restHashes = g.restHashes;
    out.finalHash = HashBalls(g.engine);
    out.finished = g.referee.GameOver();
    // localWon is true only for a finished game that the recording player won.
    out.localWon = g.referee.GameOver() && g.referee.IWin();
    return out;
}

// Practice: shots, two taken back, more shots, a re-rack (after which nothing before it can
// be taken back), more shots and one more taken back.
RecordedGame PracticeWithUndoAndReRack() {
    LiveGame g(GameMode::Practice, true);
    int32_t x = 0, y = 0;
    DSpot(g.engine, x, y);
    EXPECT_TRUE(g.Place(x, y));
    // After a foul the cue ball is in hand, so it is confirmed where it lies before the next shot.
    auto shoot = [&g](int32_t power, int32_t side, int32_t top) {
        if (g.referee.BallInHand()) {
            EXPECT_TRUE(g.PlaceWhereItLies());
        }
        g.ShootAtFirstLegalBall(power, side, top);
    };
    shoot(80, 0, 0);
    shoot(60, 30, 40);
    const uint64_t beforeThird = HashBalls(g.engine);
    shoot(55, -20, -60);
    shoot(90, 0, 100);
    // The two undos take back the fourth shot and then the third.
    EXPECT_TRUE(g.Undo());
    EXPECT_TRUE(g.Undo());
    EXPECT_EQ(beforeThird, HashBalls(g.engine)); // the table as it was before the third shot
    shoot(35, 10, 0);
    shoot(70, 0, -30);
    g.ReRack();
    // Undo fails because the re-rack cleared the history of shots that can be taken back.
    EXPECT_FALSE(g.Undo()); // a re-rack starts a new history
    // After the re-rack the cue ball is in hand again, and it goes back to the same D spot.
    EXPECT_TRUE(g.Place(x, y));
    shoot(100, 0, 0);
    shoot(65, -40, 20);
    shoot(45, 0, 0);
    // Shots standing: 4 − 2 + 2 = 4 before the re-rack, plus 3 − 1 = 2 after it, so 6. The row's
    // exactShots expects this.
    EXPECT_TRUE(g.Undo());
    g.End(ReplayEnd::Left);
    return FromLive(g);
}

// Online, both sides scripted; the side to shoot lets its clock run out on the fifth visit.
RecordedGame OnlineWithTimeOut(ReplayEnd end) {
    LiveGame g(GameMode::Online, true);
    // The loop runs at most 14 visits. The fifth is a time-out, so at most 13 shots are played,
    // fewer if the game ends first.
    for (int visit = 0; visit < 14 && !g.referee.GameOver(); ++visit) {
        if (visit == 4) {
            g.TimeOut();
            continue;
        }
        if (g.referee.BallInHand()) {
            EXPECT_TRUE(g.PlaceWhereItLies());
        }
        // Power rises by 3 with each visit, and side cycles through -20, 0 and 20.
        g.ShootAtFirstLegalBall(50 + visit * 3, visit % 3 * 20 - 20, 0);
    }
    // A game decided on the table replaces the requested end with Win or Loss, which makes End
    // call nothing.
    if (g.referee.GameOver())
        end = g.referee.IWin() ? ReplayEnd::Win : ReplayEnd::Loss;
    g.End(end);
    return FromLive(g);
}

struct GameRow {
    const char* name;
    RecordedGame (*record)();
    int minShots;   // shots played at least
    // Zero means the shot count is not checked exactly.
    int exactShots; // > 0: exactly this many shots stood
};

const GameRow kGames[] = {
    {"computer High against High, player breaks",
     [] {
         // The fields are given in CpuGameSetup order: local level, opponent level, local breaks,
         // milliseconds, seconds, concedeAfter and minShots.
         return RecordCpuGame({kSkillHigh, kSkillHigh, true, 1234, 1001, 0, 0});
     },
     5, 0},
    {"computer Low against Medium, opponent breaks",
     [] {
         return RecordCpuGame({kSkillLow, kSkillMedium, false, 77, 1000, 0, 0});
     },
     5, 0},
    {"computer games re-racked until 25 shots",
     [] {
         return RecordCpuGame({kSkillLow, kSkillLow, true, 499, 1003, 0, 25});
     },
     25, 0},
    {"computer game conceded after 7 shots",
     [] {
         // A concession after 7 shots leaves exactly 7 shots in the replay.
         return RecordCpuGame({kSkillHigh, kSkillMedium, true, 250, 1001, 7, 0});
     },
     7, 7},
    // 4 shots, 2 taken back, 2 more; a re-rack; 3 shots, 1 taken back.
    {"practice with re-racks and undone shots", PracticeWithUndoAndReRack, 6, 6},
    {"online with a time-out foul, the opponent leaves",
     [] { return OnlineWithTimeOut(ReplayEnd::OpponentLeft); }, 8, 0},
    {"online with a time-out foul, conceded",
     [] { return OnlineWithTimeOut(ReplayEnd::Concession); }, 8, 0},
};

TEST(Replay, WholeGamesVerifyShotByShot) {
    for (const GameRow& row : kGames) {
        SCOPED_TRACE(row.name);
        const RecordedGame game = row.record();
        // Each recorded game is formatted, parsed and reformatted to identical text, and then
        // verified from the text alone.
        ASSERT_GE(static_cast<int>(game.restHashes.size()), row.minShots);
        if (row.exactShots > 0) {
            EXPECT_EQ(static_cast<size_t>(row.exactShots), game.replay.ShotCount());
        }
        const std::string text = FormatReplay(game.replay);
        // What was written reads back to the same file.
        Replay parsed;
        ReplayError error;
        ASSERT_TRUE(ParseReplay(text, parsed, error)) << error.Message() << "\n" << text;
        EXPECT_EQ(text, FormatReplay(parsed));
        // Every shot comes to rest in the recorded state, and the table ends as it ended.
        static CReplayVerifier verifier;
        Replay replay;
        const ReplayVerdict verdict = verifier.VerifyText(text, replay);
        ASSERT_TRUE(verdict.ok) << verdict.error.Message();
        EXPECT_EQ(game.restHashes, verifier.Hashes());
        // The verifier keeps one position for the start and one after each shot, so 6 shots give 7
        // positions.
        ASSERT_EQ(game.restHashes.size() + 1, verifier.Positions().size());
        EXPECT_EQ(game.finalHash, HashBalls(verifier.Positions().back().engine));
        const CReferee& ref = verifier.Positions().back().referee;
        EXPECT_EQ(game.finished, ref.GameOver());
        // The winner is compared only when the game finished, because localWon is false for any
        // game left unfinished.
        if (game.finished) {
            EXPECT_EQ(game.localWon, ref.IWin());
        }
    }
}

// --- Bad files -------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    // Each line is stored without its '\n'. A final newline adds no empty entry.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    // Every line gets a '\n', the last one included, so joining the lines of a newline-terminated
    // text gives that text back.
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

using Edit = std::string (*)(std::vector<std::string>);

// The sentinel stands for ShotCount() + 1 positions, that is, every shot of the good game
// verified.
constexpr size_t kAllPositions = ~size_t{0}; // every shot verified

struct BadRow {
    const char* name;
    Edit edit;
    const char* message;
    // True only when the failure is a physics mismatch rather than a format error.
    bool mismatch;
    size_t positions; // positions kept (the start and the good shots)
};

// The good file these edit: line 7 places the cue ball, 8 and 9 are the first shot and its
// hash; the last line is the end.
const BadRow kBadFiles[] = {
    {"empty", [](std::vector<std::string>) { return std::string(); }, "Line 1: not a replay file",
     false, 0},
    {"foreign text", [](std::vector<std::string>) { return std::string("hello, world\n"); },
     "Line 1: not a replay file", false, 0},
    {"foreign binary",
     [](std::vector<std::string>) { return std::string("\x89PNG\r\n\x1a\n\0\0\0", 11); },
     "Line 1: not a replay file", false, 0},
    {"newer version",
     [](std::vector<std::string> l) {
         l[0] = "quellin-replay 2";
         return Join(l);
     },
     "Line 1: made by a newer version (format 2); this version reads format 1", false, 0},
    {"garbled version",
     [](std::vector<std::string> l) {
         l[0] = "quellin-replay 1.0";
         return Join(l);
     },
     "Line 1: unknown format version", false, 0},
    {"truncated in the header",
     [](std::vector<std::string> l) {
         l.resize(3);
         return Join(l);
     },
     "Line 4: the file ends early: \"opponent\" line expected", false, 0},
    {"truncated after the header",
     [](std::vector<std::string> l) {
         l.resize(6);
         return Join(l);
     },
     "Line 7: the file ends before the game does (truncated)", false, 0},
    {"truncated after a shot",
     [](std::vector<std::string> l) {
         l.resize(8);
         return Join(l);
     },
     "Line 9: the file ends after a shot without its \"hash\" line (truncated)", false, 0},
    {"truncated mid-line",
     [](std::vector<std::string> l) {
         // Cutting the last 5 characters removes the newline and part of the hash, leaving the
         // line malformed rather than missing.
         l.resize(9);
         std::string t = Join(l);
         t.resize(t.size() - 5);
         return t;
     },
     "Line 9: malformed \"hash\" line", false, 0},
    {"end missing",
     [](std::vector<std::string> l) {
         // Without the end line, the error falls on the line just after the last one left, which
         // the test computes as lastLine.
         l.pop_back();
         return Join(l);
     },
     "the file ends before the game does (truncated)", false, 0},
    {"header reordered",
     [](std::vector<std::string> l) {
         std::swap(l[1], l[2]);
         return Join(l);
     },
     "Line 2: \"mode\" line expected", false, 0},
    {"hash before its shot",
     [](std::vector<std::string> l) {
         std::swap(l[7], l[8]);
         return Join(l);
     },
     "Line 8: \"hash\" without a shot before it", false, 0},
    {"placement moved between shot and hash",
     [](std::vector<std::string> l) {
         std::swap(l[6], l[7]);
         return Join(l);
     },
     "Line 8: \"hash\" line expected after the shot", false, 0},
    {"placement twice",
     [](std::vector<std::string> l) {
         // The placement is repeated after the first one. The first places the cue ball, so the
         // copy is refused while the start position is kept.
         l.insert(l.begin() + 7, l[6]);
         return Join(l);
     },
     "Line 8: a cue-ball placement while the cue ball is not in hand", false, 1},
    {"placement off the D",
     [](std::vector<std::string> l) {
         l[6] = "place 100000000 30000000";
         return Join(l);
     },
     "Line 7: the cue ball cannot be placed there", false, 1},
    {"shot number corrupted",
     [](std::vector<std::string> l) {
         // Index 8 falls within the shot line's fields, so that line no longer parses.
         l[7][8] = 'x';
         return Join(l);
     },
     "Line 8: malformed \"shot\" line", false, 0},
    {"control character",
     [](std::vector<std::string> l) {
         l[7][8] = '\x01';
         return Join(l);
     },
     "Line 8: unreadable characters", false, 0},
    {"hash corrupted",
     [](std::vector<std::string> l) {
         l[8] = "hash 0123456789abcdeg";
         return Join(l);
     },
     "Line 9: malformed \"hash\" line", false, 0},
    {"number out of range",
     [](std::vector<std::string> l) {
         // A value too large for its integer type is reported as a malformed line.
         l[6] = "place 99999999999999999999 1";
         return Join(l);
     },
     "Line 7: malformed \"place\" line", false, 0},
    {"unknown event",
     [](std::vector<std::string> l) {
         l.insert(l.begin() + 9, "jump 3");
         return Join(l);
     },
     "Line 10: unknown event \"jump\"", false, 0},
    {"line too long",
     [](std::vector<std::string> l) {
         // The line is made deliberately far longer than a normal line.
         l[6] = "place " + std::string(200, '1');
         return Join(l);
     },
     "Line 7: line too long", false, 0},
    {"impossible start date",
     [](std::vector<std::string> l) {
         l[5] = "start 2026-02-30T10:00:00Z";
         return Join(l);
     },
     "Line 6: bad start time", false, 0},
    {"re-rack in an online game",
     [](std::vector<std::string> l) {
         l.insert(l.begin() + 9, "rerack");
         return Join(l);
     },
     "Line 10: a re-rack in an online game", false, 0},
    {"text after the end",
     [](std::vector<std::string> l) {
         // An event after the end is reported on the line after the last one in the good file.
         l.push_back("timeout");
         return Join(l);
     },
     "text after the end of the game", false, 0},
    {"first shot altered",
     [](std::vector<std::string> l) {
         // Changing the last digit of the first hash keeps it well formed, so only the physics
         // check can catch it, with just the start position kept.
         l[8].back() = l[8].back() == '0' ? '1' : '0';
         return Join(l);
     },
     "This replay does not match this version's physics (shot 1).", true, 1},
    {"result altered",
     [](std::vector<std::string> l) {
         // Every shot still verifies, so all positions remain, and the error falls on the end
         // line.
         l.back() = "end win";
         return Join(l);
     },
     "the recorded end does not agree with the referee", false, kAllPositions},
    {"larger than any replay",
     [](std::vector<std::string> l) { return Join(l) + std::string(kReplayMaxBytes, '\n'); },
     "The file is too large for a replay.", false, 0},
};

// One good online file is recorded once, and each row edits a copy of its lines.
TEST(Replay, BadFilesAreRefusedWithTheLineAtFault) {
    const RecordedGame game = OnlineWithTimeOut(ReplayEnd::OpponentLeft);
    const std::string good = FormatReplay(game.replay);
    const std::vector<std::string> lines = Lines(good);
    // The rows edit lines by index, so the layout they count on is checked first.
    ASSERT_EQ("place", lines[6].substr(0, 5));
    ASSERT_EQ("shot at", lines[7].substr(0, 7));
    ASSERT_EQ("hash", lines[8].substr(0, 4));
    ASSERT_EQ("end opponent-left", lines.back());
    const std::string lastLine = std::to_string(lines.size());
    const std::string afterLast = std::to_string(lines.size() + 1);
    for (const BadRow& row : kBadFiles) {
        SCOPED_TRACE(row.name);
        static CReplayVerifier verifier;
        Replay replay;
        const ReplayVerdict verdict = verifier.VerifyText(row.edit(lines), replay);
        EXPECT_FALSE(verdict.ok);
        std::string expected = row.message;
        // Messages whose line number depends on the file's length get their prefix here.
        if (expected == "the file ends before the game does (truncated)")
            expected = "Line " + lastLine + ": " + expected;
        else if (expected == "text after the end of the game")
            expected = "Line " + afterLast + ": " + expected;
        else if (expected == "the recorded end does not agree with the referee")
            expected = "Line " + lastLine + ": " + expected;
        EXPECT_EQ(expected, verdict.error.Message());
        EXPECT_EQ(row.mismatch, verdict.mismatch);
        // Nothing half-loaded: a refused file leaves no game behind, a refused shot leaves
        // only the positions before it.
        const size_t positions =
            row.positions == kAllPositions ? game.replay.ShotCount() + 1 : row.positions;
        EXPECT_EQ(positions, verifier.Positions().size());
        // A file refused before any position was kept also leaves the returned replay empty.
        if (row.positions == 0) {
            EXPECT_TRUE(replay.events.empty());
        }
    }
}

// A hash altered further in stops the replay at the last good shot before it.
TEST(Replay, MismatchStopsAtTheLastGoodShot) {
    const RecordedGame game = OnlineWithTimeOut(ReplayEnd::Concession);
    ASSERT_GE(game.replay.ShotCount(), 5u);
    // Changing shot n's power keeps the start and the n − 1 shots before it. For example, shot 3
    // leaves 3 positions and 2 hashes.
    for (int shot : {1, 3, 5}) {
        Replay altered = game.replay;
        int seen = 0;
        for (ReplayEvent& e : altered.events) {
            if (e.kind == ReplayEventKind::Shot && ++seen == shot)
                e.shot.power -= 1; // the input, not the hash: the physics must notice
        }
        CReplayVerifier verifier;
        const ReplayVerdict verdict = verifier.Verify(altered);
        EXPECT_FALSE(verdict.ok);
        EXPECT_TRUE(verdict.mismatch);
        EXPECT_EQ(ReplayMismatchText(shot), verdict.error.Message());
        ASSERT_EQ(static_cast<size_t>(shot), verifier.Positions().size());
        const std::vector<uint64_t> good(game.restHashes.begin(),
                                         game.restHashes.begin() + (shot - 1));
        EXPECT_EQ(good, verifier.Hashes());
    }
}

TEST(Replay, TimesAndNames) {
    struct {
        int64_t seconds;
        const char* text;
    } const times[] = {{0, "1970-01-01T00:00:00Z"},
                       {951782400, "2000-02-29T00:00:00Z"},
                       {1797450000, "2026-12-16T19:40:00Z"},
                       {253402300799, "9999-12-31T23:59:59Z"}};
    // Each time formats to its text and parses back to the same number of seconds.
    for (const auto& t : times) {
        EXPECT_EQ(t.text, FormatReplayTime(t.seconds));
        int64_t back = -1;
        EXPECT_TRUE(ParseReplayTime(t.text, back));
        EXPECT_EQ(t.seconds, back);
    }
    int64_t s = 0;
    // Refused inputs are: an impossible month, a space in place of 'T', hour 24, a time before the
    // epoch, and a missing 'Z'.
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-12-16 19:40:00Z", "2026-12-16T24:00:00Z",
                            "1969-12-31T23:59:59Z", "2026-12-16T19:40:00"})
        EXPECT_FALSE(ParseReplayTime(bad, s)) << bad;
    // Outer spaces are trimmed, a control character becomes '?', an empty name becomes "?", and
    // long names are cut to kReplayMaxNameBytes.
    EXPECT_EQ("Ann Lee", SanitizeReplayName("  Ann Lee "));
    EXPECT_EQ("a?b", SanitizeReplayName("a\nb"));
    EXPECT_EQ("?", SanitizeReplayName(""));
    EXPECT_EQ(kReplayMaxNameBytes, SanitizeReplayName(std::string(100, 'x')).size());
}

} // namespace
} // namespace quellin
