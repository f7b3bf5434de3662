// What the server loop counts for its operator: counters only ever grow, gauges are read
// from the client table when asked. Plain data, written by the loop and read by the web side
// in the same thread.
#pragma once

#include <array>
#include <cstdint>

// How a game ended, as the end-of-game code says.
enum class GameEndKind { Won, OpponentGone, Conceded, Count };

// Relay latency: from the moment a batch of socket events starts to the moment the relayed
// packets of that batch have been handed to the kernel. Upper bounds in microseconds.
inline constexpr std::array<int64_t, 12> RELAY_LATENCY_BOUNDS_US = {
    25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000};

struct LatencyHistogram {
    // Counts per bucket (not cumulative); the last one is above every bound.
    std::array<uint64_t, RELAY_LATENCY_BOUNDS_US.size() + 1> buckets{};
    uint64_t count = 0;
    int64_t sumUs = 0;

    void Observe(int64_t us) {
        size_t i = 0;
        while (i < RELAY_LATENCY_BOUNDS_US.size() && us > RELAY_LATENCY_BOUNDS_US[i])
            ++i;
        ++buckets[i];
        ++count;
        sumUs += us;
    }
};

struct ServerCounters {
    uint64_t registrations = 0;
    uint64_t loginsRefused = 0;
    std::array<uint64_t, static_cast<size_t>(GameEndKind::Count)> gamesEnded{};
    uint64_t resultsRecorded = 0;
    // Claims of a result that the game contradicts, and games the server could not follow.
    uint64_t claimsRefused = 0;
    uint64_t refereeFaults = 0;
    // Game packets that no conforming client sends in the game's state (the sender is removed).
    uint64_t inputsRefused = 0;
    uint64_t packetsIn = 0;
    uint64_t packetsOut = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t packetsRelayed = 0;
    LatencyHistogram relayLatency;

    uint64_t& GamesEnded(GameEndKind kind) { return gamesEnded[static_cast<size_t>(kind)]; }
};

// Bytes a packet of payload len takes on the wire: ";" length ";" type ";" payload.
inline constexpr uint64_t WireBytes(int len) {
    return static_cast<uint64_t>(len) + (len >= 100 ? 7 : len >= 10 ? 6 : 5);
}
