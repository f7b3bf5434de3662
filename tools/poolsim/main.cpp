// poolsim: runs pool shots read from standard input on one table and prints the results.
// Used to investigate shots and desyncs; the tests drive it too. One command per line:
//   rack | clear | reset | set K X Y | move K SPEED DIR | strike ANGLE POWER SIDE VERTICAL |
//   strikeat POWER SIDE VERTICAL XPX YPX | step N | run | place XPX YPX | autoplace |
//   tally | show | hash
// Numbers are decimal integers in engine units; angles are integer-mode units.
//
// poolsim --verify FILE replays a recorded game with the engine and the referee instead: it
// prints each shot's hash and the result, and exits with 1 on a bad file or a shot that does
// not come to rest as recorded (2 when the file cannot be read).

#include "engine/TableEngine.h"
#include "replay/ReplayPlayer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quellin::TableEngine;

constexpr int64_t kRunStepLimit = 200000;
constexpr int64_t kCoordinateLimit = 1000000000; // ten times the table, either way
constexpr int64_t kSpeedLimit = 1000000;         // ten times the engine's own limit
constexpr int64_t kStepBatchLimit = 10000000;

struct Session {
    TableEngine engine{};
    uint8_t counted[quellin::kBallCount]{};

    Session() {
        engine.Setup(1086, 603);
        Rack();
    }
    void Rack() {
        engine.Rack();
        engine.ResetShotState();
        for (uint8_t& c : counted)
            c = 0;
    }
};

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Strict decimal integer within [lo, hi].
bool ParseNumber(const std::string& word, int64_t lo, int64_t hi, int64_t& out) {
    if (word.empty() || word.size() > 20)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || end != word.c_str() + word.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Parses words[1..] as numbers with the given bounds; false when any is missing or bad.
bool ParseArgs(const std::vector<std::string>& words, const std::vector<int64_t>& lo,
               const std::vector<int64_t>& hi, std::vector<int64_t>& out) {
    if (words.size() != lo.size() + 1)
        return false;
    out.resize(lo.size());
    for (size_t i = 0; i < lo.size(); ++i) {
        if (!ParseNumber(words[i + 1], lo[i], hi[i], out[i]))
            return false;
    }
    return true;
}

void Show(const TableEngine& e) {
    for (int k = 0; k < quellin::kBallCount; ++k) {
        const quellin::BallState& b = e.balls[k];
        std::printf("ball %d %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", k, b.x, b.y,
                    b.speed, b.dir);
    }
    std::printf("error %d\nstepcount %d\n", e.errorCode, e.stepCount);
}

void Run(TableEngine& e) {
    e.anyMoving = 1;
    int64_t steps = 0;
    while (e.anyMoving && steps < kRunStepLimit) {
        e.Step();
        ++steps;
    }
    std::printf("steps %" PRId64 "\n", steps);
}

void Tally(Session& s) {
    const quellin::ShotTally t = s.engine.TallyShot(s.counted);
    std::printf("tally %d %d %d %d %d %d\n", t.potted10, t.potted20, t.onTable10, t.onTable20,
                t.cuePotted ? 1 : 0, t.blackPotted ? 1 : 0);
}

// Runs one command; false when the line is malformed.
bool Execute(Session& s, const std::vector<std::string>& w) {
    TableEngine& e = s.engine;
    const std::string& cmd = w[0];
    const int64_t C = kCoordinateLimit;
    const int64_t I32 = INT32_MAX;
    std::vector<int64_t> a;
    auto plain = [&w] { return w.size() == 1; };

    if (cmd == "rack" && plain()) {
        s.Rack();
    } else if (cmd == "clear" && plain()) {
        for (int k = 0; k < quellin::kBallCount; ++k)
            e.balls[k].x = e.balls[k].y = quellin::kOffTable;
    } else if (cmd == "reset" && plain()) {
        e.ResetShotState();
    } else if (cmd == "set" && ParseArgs(w, {0, -C, -C}, {15, C, C}, a)) {
        e.balls[a[0]].x = a[1];
        e.balls[a[0]].y = a[2];
    } else if (cmd == "move" && ParseArgs(w, {0, 0, -C}, {15, kSpeedLimit, C}, a)) {
        e.balls[a[0]].speed = a[1];
        e.balls[a[0]].dir = a[2];
        e.trig.VelocityFromSpeed(e.balls[a[0]]);
    } else if (cmd == "strike" && ParseArgs(w, {-C, -C, -C, -C}, {C, C, C, C}, a)) {
        e.Shoot(a[0], a[1], a[2], a[3]);
    } else if (cmd == "strikeat" &&
               ParseArgs(w, {-C, -C, -C, -I32 - 1, -I32 - 1}, {C, C, C, I32, I32}, a)) {
        e.ShootAt(a[0], a[1], a[2], static_cast<int32_t>(a[3]), static_cast<int32_t>(a[4]));
    } else if (cmd == "step" && ParseArgs(w, {0}, {kStepBatchLimit}, a)) {
        for (int64_t i = 0; i < a[0]; ++i)
            e.Step();
    } else if (cmd == "run" && plain()) {
        Run(e);
    } else if (cmd == "place" && ParseArgs(w, {-I32 - 1, -I32 - 1}, {I32, I32}, a)) {
        const bool placed =
            e.TryPlaceCueBall(1, 0, static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]));
        std::printf("placed %d\n", placed ? 1 : 0);
    } else if (cmd == "autoplace" && plain()) {
        e.PlaceCueBallAuto();
        std::printf("placed %" PRId64 " %" PRId64 "\n", e.balls[0].x, e.balls[0].y);
    } else if (cmd == "tally" && plain()) {
        Tally(s);
    } else if (cmd == "show" && plain()) {
        Show(e);
    } else if (cmd == "hash" && plain()) {
        std::printf("hash %016" PRIx64 "\n", quellin::HashBalls(e));
    } else {
        return false;
    }
    return true;
}

bool ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

const char* EndText(quellin::ReplayEnd end) {
    switch (end) {
    case quellin::ReplayEnd::Win:
        return "won by the recording player";
    case quellin::ReplayEnd::Loss:
        return "won by the opponent";
    case quellin::ReplayEnd::Concession:
        return "conceded by the recording player";
    case quellin::ReplayEnd::OpponentLeft:
        return "the opponent left";
    default:
        return "practice left";
    }
}

// Reads at most one byte more than a replay may hold, so an oversized file is reported
// without being read whole.
bool ReadBounded(const char* path, std::string& text) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    text.resize(quellin::kReplayMaxBytes + 1);
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    text.resize(n);
    return !failed;
}

int Verify(const char* path) {
    std::string text;
    if (!ReadBounded(path, text)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    static quellin::CReplayVerifier verifier;
    quellin::Replay replay;
    const quellin::ReplayVerdict verdict = verifier.VerifyText(text, replay);
    const std::vector<uint64_t>& hashes = verifier.Hashes();
    for (size_t i = 0; i < hashes.size(); ++i)
        std::printf("shot %zu hash %016" PRIx64 "\n", i + 1, hashes[i]);
    if (!verdict.ok) {
        std::printf("result bad\n");
        std::fprintf(stderr, "%s\n", verdict.error.Message().c_str());
        return 1;
    }
    std::printf("result ok: %zu shots, %s\n", hashes.size(), EndText(replay.end));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0)
        return Verify(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: poolsim [--verify REPLAY]\n");
        return 2;
    }
    static Session session; // large record: keep it off the stack
    std::string line;
    while (ReadLine(line)) {
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        if (!Execute(session, words))
            std::fprintf(stderr, "bad command: %s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
