/*
 * Builds the Prometheus text exposition for the game server and its HTTP front. MetricsText runs
 * each section function in a fixed order against one MetricsWriter, whose string only grows, so
 * the order of those calls is the order of the output. Each family gets its HELP and TYPE lines
 * before its samples, and a labelled family writes one header followed by one sample per label
 * value. Relay latency is the only histogram: its stored per-bucket counts are turned into
 * cumulative ones, and its microsecond bounds and sum are printed as seconds.
 */
#include "web/Metrics.h"

#include <cstdio>

namespace web {

namespace {

// Collects every line in one string; Take moves it out, so a writer is meant to be emptied once,
// at the end.
class MetricsWriter {
public:
    void Header(const char* name, const char* type, const char* help) {
        m_Out += "# HELP ";
        m_Out += name;
        m_Out += ' ';
        m_Out += help;
        m_Out += "\n# TYPE ";
        m_Out += name;
        m_Out += ' ';
        m_Out += type;
        m_Out += '\n';
    }
    // Labels are put between braces exactly as given, so callers pass already quoted pairs such as
    // result="won"; an empty label string gives a bare "name value" line.
    void Sample(const char* name, const std::string& labels, uint64_t value) {
        m_Out += name;
        if (!labels.empty())
            m_Out += "{" + labels + "}";
        m_Out += ' ';
        m_Out += std::to_string(value);
        m_Out += '\n';
    }
    void One(const char* name, const char* type, const char* help, uint64_t value) {
        Header(name, type, help);
        Sample(name, "", value);
    }
    // Appends the line verbatim, so the caller supplies the trailing newline and any label syntax.
    void Raw(const std::string& line) { m_Out += line; }
    std::string Take() { return std::move(m_Out); }

private:
    std::string m_Out;
};

// Splits microseconds into whole seconds and a six-digit fraction, so no floating point is
// involved: 1500 gives "0.001500", and 2500000 gives "2.500000".
std::string Seconds(int64_t us) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return buf;
}

// Histogram buckets must be cumulative, so each le bucket adds its own count to all the lower
// ones: stored counts {3, 1, 0} print as 3, 4, 4. The +Inf bucket takes h.count, so it also
// includes samples above the last bound.
void RelayLatency(MetricsWriter& w, const LatencyHistogram& h) {
    const char* name = "vorlane_relay_latency_seconds";
    w.Header(name, "histogram",
             "Time from taking up a batch of socket events to handing its relayed game packets "
             "to the kernel.");
    uint64_t cumulative = 0;
    for (size_t i = 0; i < RELAY_LATENCY_BOUNDS_US.size(); ++i) {
        cumulative += h.buckets[i];
        w.Raw(std::string(name) + "_bucket{le=\"" + Seconds(RELAY_LATENCY_BOUNDS_US[i]) + "\"} " +
              std::to_string(cumulative) + "\n");
    }
    w.Raw(std::string(name) + "_bucket{le=\"+Inf\"} " + std::to_string(h.count) + "\n");
    w.Raw(std::string(name) + "_sum " + Seconds(h.sumUs) + "\n");
    w.Raw(std::string(name) + "_count " + std::to_string(h.count) + "\n");
}

// Games in progress are derived as half the players in games, because each game holds two of them;
// 6 players in games gives 3.
void Players(MetricsWriter& w, const CGmsSvr& svr) {
    const int inGames = svr.PlayersInGames();
    w.One("vorlane_players_connected", "gauge", "Connections in the client table.",
          static_cast<uint64_t>(svr.TotClients()));
    w.One("vorlane_players_identified", "gauge", "Connections that have logged in or registered.",
          static_cast<uint64_t>(svr.IdentifiedClients()));
    w.One("vorlane_players_in_games", "gauge", "Players in a game in progress.",
          static_cast<uint64_t>(inGames));
    w.One("vorlane_players_watching", "gauge", "Players watching a game.",
          static_cast<uint64_t>(svr.Watchers()));
    w.One("vorlane_games_held", "gauge", "Games waiting for a player whose connection dropped.",
          static_cast<uint64_t>(svr.HeldGames()));
    w.One("vorlane_players_registered", "gauge", "Registered players in the standings.",
          svr.Standings().Size());
    w.One("vorlane_games_in_progress", "gauge", "Games paired and not yet ended.",
          static_cast<uint64_t>(inGames / 2));
}

// One family with three samples, each read from gamesEnded at the index of its GameEndKind.
void Games(MetricsWriter& w, const ServerCounters& c, const CGmsSvr& svr) {
    const char* ended = "vorlane_games_finished_total";
    w.Header(ended, "counter", "Games ended, by the end-of-game code the winner's client sent.");
    w.Sample(ended, "result=\"won\"", c.gamesEnded[static_cast<size_t>(GameEndKind::Won)]);
    w.Sample(ended, "result=\"opponent_gone\"",
             c.gamesEnded[static_cast<size_t>(GameEndKind::OpponentGone)]);
    w.Sample(ended, "result=\"conceded\"",
             c.gamesEnded[static_cast<size_t>(GameEndKind::Conceded)]);
    w.One("vorlane_results_recorded_total", "counter", "Wins and losses written to the records.",
          c.resultsRecorded);
    w.One("vorlane_claims_refused_total", "counter", "Claimed results that the game contradicted.",
          c.claimsRefused);
    w.One("vorlane_inputs_refused_total", "counter",
          "Game packets refused as no conforming client sends them; the sender was removed.",
          c.inputsRefused);
    w.One("vorlane_referee_faults_total", "counter", "Games the server could not follow.",
          c.refereeFaults);
    w.One("vorlane_archived_games", "gauge", "Games kept in the archive.", svr.Archive().Size());
}

void Identification(MetricsWriter& w, const ServerCounters& c, const CGmsSvr& svr) {
    w.One("vorlane_registrations_total", "counter", "New accounts registered.", c.registrations);
    w.One("vorlane_logins_refused_total", "counter",
          "Log-ins and registrations refused (bad credentials, unknown or taken name, limits).",
          c.loginsRefused);
    w.One("vorlane_addresses_backing_off", "gauge",
          "Remote addresses whose log-ins are refused for a back-off now.",
          svr.Throttle().AddressesBackingOff());
}

void Traffic(MetricsWriter& w, const ServerCounters& c) {
    w.One("vorlane_received_bytes_total", "counter", "Bytes received from game clients.",
          c.bytesIn);
    w.One("vorlane_sent_bytes_total", "counter", "Bytes queued to game clients.", c.bytesOut);
    w.One("vorlane_received_packets_total", "counter", "Packets received from game clients.",
          c.packetsIn);
    w.One("vorlane_sent_packets_total", "counter", "Packets queued to game clients.", c.packetsOut);
    w.One("vorlane_relayed_packets_total", "counter", "Game packets relayed to a partner.",
          c.packetsRelayed);
}

// One sample for each status code present in the responses table, in its iteration order; a code
// that was never counted has no line at all.
void Http(MetricsWriter& w, const HttpCounters& h) {
    const char* responses = "vorlane_http_responses_total";
    w.Header(responses, "counter", "HTTP responses, by status code.");
    for (const auto& [code, n] : h.responses)
        w.Sample(responses, "code=\"" + std::to_string(code) + "\"", n);
    const char* refused = "vorlane_http_connections_refused_total";
    w.Header(refused, "counter", "HTTP connections refused at once, by the limit they hit.");
    w.Sample(refused, "limit=\"per_address\"", h.refusedPerAddress);
    w.Sample(refused, "limit=\"total\"", h.refusedTotal);
    w.One("vorlane_http_connections_closed_idle_total", "counter",
          "HTTP connections closed for idling or sending a request too slowly.", h.closedIdle);
    w.One("vorlane_http_connections_open", "gauge", "HTTP connections open now.",
          h.openConnections);
}

} // namespace

// The MetricsText sections run in this order, and that order is the order of the families in the
// output.
std::string MetricsText(const CGmsSvr& svr, const HttpCounters& http) {
    MetricsWriter w;
    const ServerCounters& c = svr.Counters();
    Players(w, svr);
    Games(w, c, svr);
    Identification(w, c, svr);
    RelayLatency(w, c.relayLatency);
    Traffic(w, c);
    Http(w, http);
    return w.Take();
}

} // namespace web
