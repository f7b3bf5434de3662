/*
 * Turns the command line into a VorlaneOptions and supplies the usage text. ParseVorlaneArgs walks
 * the arguments once. It matches each one against the fixed flags and against two tables of
 * numeric options; each table entry holds the accepted range, the message for a bad value, and a
 * function that stores the parsed number in its field. Every numeric value goes through
 * ParseNumber, which accepts plain decimal digits and nothing else. The first bad or unknown
 * argument stops the parse with a message, and options not given keep the defaults of
 * VorlaneOptions.
 */
#include "VorlaneOptions.h"

#include <arpa/inet.h>
#include <cstring>
#include <iterator>

namespace {

// A decimal number from min to max.
bool ParseNumber(const char* text, long min, long max, long* value) {
    // Empty text and anything longer than nine characters are refused before conversion. The loop
    // can therefore reach at most 999999999, which fits in a long even where long is 32 bits.
    if (text == nullptr || *text == '\0' || std::strlen(text) > 9)
        return false;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        // Only digits pass, so a sign, a space or a trailing unit fails. Leading zeros are
        // accepted, so "0080" reads as 80.
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    // The range test comes after the whole string is read. For example, "65536" with max 65535
    // yields 65536, is refused here, and leaves *value untouched.
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

bool ParsePort(const char* text, unsigned short* port) {
    long value = 0;
    // The range 1 to 65535 means the narrowing cast below keeps every accepted value; port 0 is
    // refused.
    if (!ParseNumber(text, 1, 65535, &value))
        return false;
    *port = static_cast<unsigned short>(value);
    return true;
}

// One day in seconds, the upper bound of both throttle windows.
constexpr long MAX_WINDOW_SEC = 24 * 60 * 60;

// The options that take a number: the range it must lie in and where it goes.
struct NumberOption {
    const char* name;
    long min;
    long max;
    const char* error;
    // The captureless lambda in each entry converts to this pointer and writes the value into its
    // ThrottleSettings field, scaling it where the field needs that.
    void (*store)(ThrottleSettings*, long);
};

// Windows and the back-off are given in seconds and stored in milliseconds, so --login-window 60
// stores 60000 in AddrWindowMs. Each entry's message is returned as it stands when the value is
// missing or out of range.
const NumberOption NUMBER_OPTIONS[] = {
    {"--max-login-failures", 0, MAX_THROTTLE_COUNT,
     "--max-login-failures needs a count from 0 to 1000",
     [](ThrottleSettings* t, long v) { t->AddrFailures = static_cast<int>(v); }},
    {"--login-window", 1, MAX_WINDOW_SEC, "--login-window needs seconds from 1 to 86400",
     [](ThrottleSettings* t, long v) { t->AddrWindowMs = v * 1000; }},
    {"--max-account-failures", 0, MAX_THROTTLE_COUNT,
     "--max-account-failures needs a count from 0 to 1000",
     [](ThrottleSettings* t, long v) { t->AcctFailures = static_cast<int>(v); }},
    {"--account-window", 1, MAX_WINDOW_SEC, "--account-window needs seconds from 1 to 86400",
     [](ThrottleSettings* t, long v) { t->AcctWindowMs = v * 1000; }},
    {"--max-backoff", 1, MAX_LOCKOUT_MS / 1000, "--max-backoff needs seconds from 1 to 900",
     [](ThrottleSettings* t, long v) { t->BackoffMaxMs = v * 1000; }},
    {"--max-registrations", 0, MAX_THROTTLE_COUNT,
     "--max-registrations needs a count from 0 to 1000",
     [](ThrottleSettings* t, long v) { t->RegsPerWindow = static_cast<int>(v); }},
};

// The options of the web side and the archive that take a number.
struct SiteOption {
    const char* name;
    long min;
    long max;
    const char* error;
    // Writes into VorlaneOptions directly, and reaches ExtensionSettings through its Extensions
    // member.
    void (*store)(VorlaneOptions*, long);
};

// --rejoin-grace and the two watcher limits accept 0; the others start at 1.
const SiteOption SITE_OPTIONS[] = {
    {"--http-port", 1, 65535, "--http-port needs a port number from 1 to 65535",
     [](VorlaneOptions* o, long v) { o->HttpPort = static_cast<unsigned short>(v); }},
    {"--http-max-connections", 1, 1000, "--http-max-connections needs a count from 1 to 1000",
     [](VorlaneOptions* o, long v) { o->HttpConnectionsPerAddress = static_cast<int>(v); }},
    {"--http-rate", 1, 100000, "--http-rate needs a count from 1 to 100000",
     [](VorlaneOptions* o, long v) { o->HttpRequestsPerSecond = static_cast<int>(v); }},
    {"--games-kept", 1, static_cast<long>(GAMES_KEPT_MAX),
     "--games-kept needs a count from 1 to 1000000",
     [](VorlaneOptions* o, long v) { o->GamesKept = static_cast<size_t>(v); }},
    {"--rejoin-grace", 0, 3600, "--rejoin-grace needs seconds from 0 to 3600",
     [](VorlaneOptions* o, long v) { o->Extensions.rejoinGraceSeconds = static_cast<int>(v); }},
    {"--max-watchers-per-game", 0, 1000, "--max-watchers-per-game needs a count from 0 to 1000",
     [](VorlaneOptions* o, long v) { o->Extensions.maxWatchersPerGame = static_cast<int>(v); }},
    {"--max-watchers", 0, 100000, "--max-watchers needs a count from 0 to 100000",
     [](VorlaneOptions* o, long v) { o->Extensions.maxWatchers = static_cast<int>(v); }},
};

// Linear search by exact, case-sensitive name; returns -1 when arg is not in SITE_OPTIONS.
int SiteOptionIndex(const std::string& arg) {
    for (int i = 0; i < static_cast<int>(std::size(SITE_OPTIONS)); ++i) {
        if (arg == SITE_OPTIONS[i].name)
            return i;
    }
    return -1;
}

// Accepts only a numeric IPv4 or IPv6 literal, never a host name. inet_pton returns 1 on success,
// and buf holds the 16 bytes of an IPv6 address.
bool IsIpAddress(const char* text) {
    unsigned char buf[16];
    return text != nullptr &&
           (::inet_pton(AF_INET, text, buf) == 1 || ::inet_pton(AF_INET6, text, buf) == 1);
}

// -1 when arg is none of the number options.
int NumberOptionIndex(const std::string& arg) {
    for (int i = 0; i < static_cast<int>(std::size(NUMBER_OPTIONS)); ++i) {
        if (arg == NUMBER_OPTIONS[i].name)
            return i;
    }
    return -1;
}

} // namespace

// Returns one string literal, so the pointer stays valid for the whole run and the caller must not
// free it.
const char* VorlaneUsage() {
    return "Usage: vorlane [--headless] [--commentary] [--port N] [--db-dir DIR] [--help]\n"
           "               [--games-kept N] [--http-port N [--http-address ADDR]]\n"
           "               [--rejoin-grace SEC] [--max-watchers-per-game N] [--max-watchers N]\n"
           "               [limits, below]\n"
           "\n"
           "Runs the Tovel games server. Without options it opens the server console; the\n"
           "service starts when START GS is pressed.\n"
           "\n"
           "  --headless     start the service at once, without a window; errors are written\n"
           "                 to standard error. SIGINT or SIGTERM stop the service.\n"
           "  --commentary   with --headless, also write the commentary log to standard output\n"
           "  --port N       listen on TCP port N (1 to 65535) instead of 3561\n"
           "  --db-dir DIR   keep the player database in DIR instead of \"Tovel Database\" in\n"
           "                 the user's data folder ($XDG_DATA_HOME or ~/.local/share)\n"
           "  --help         show this text and exit\n"
           "  --games-kept N keep the newest N finished games in the archive, the folder\n"
           "                 \"Games\" beside the player files (default 10000)\n"
           "  --rejoin-grace SEC\n"
           "                 how long a game waits for a player whose connection dropped\n"
           "                 (in all, for each player and game, counted only while it is\n"
           "                 his turn; default 60, 0 for none)\n"
           "  --max-watchers-per-game N, --max-watchers N\n"
           "                 watchers one game and the whole server may have (default 50\n"
           "                 and 600)\n"
           "\n"
           "The web site (read-only standings, players, games, replays and /metrics):\n"
           "  --http-port N             serve it on TCP port N; without this option there is\n"
           "                            no web site\n"
           "  --http-address ADDR       the address to serve it on (default 127.0.0.1, this\n"
           "                            machine only; 0.0.0.0 or :: for every network, and\n"
           "                            /metrics with it)\n"
           "  --http-max-connections N  connections one address may hold open (default 8)\n"
           "  --http-rate N             requests per second one address may make, in bursts\n"
           "                            of twice that (default 20)\n"
           "\n"
           "Limits on password guessing and registration (loopback addresses are exempt\n"
           "unless --throttle-loopback is given; a count of 0 turns that limit off):\n"
           "  --max-login-failures N    failed log-ins from one address within the log-in\n"
           "                            window before it must back off (default 5)\n"
           "  --login-window SEC        the log-in window (default 60)\n"
           "  --max-account-failures N  failed log-ins on one account, from any addresses,\n"
           "                            within the account window before it backs off\n"
           "                            (default 20)\n"
           "  --account-window SEC      the account window (default 600)\n"
           "  --max-backoff SEC         a back-off starts at 1 s and doubles each time up to\n"
           "                            this (default 300, at most 900); meanwhile every\n"
           "                            log-in is refused as a wrong password\n"
           "  --max-registrations N     new accounts one address may make per hour\n"
           "                            (default 5)\n"
           "  --throttle-loopback       apply these limits to 127.0.0.0/8 as well\n";
}

// Index 0, the program name, is skipped. Each option that takes a value reads argv[i + 1] and then
// advances i past it, so a value is never matched as an option; a missing value is caught by i + 1
// >= argc. When an option is repeated, the last one wins. On failure *error is set and opts may
// already hold the earlier options; on success *error is left untouched.
bool ParseVorlaneArgs(int argc, const char* const* argv, VorlaneOptions* opts, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            opts->Headless = true;
        } else if (arg == "--commentary") {
            opts->Commentary = true;
        } else if (arg == "--help" || arg == "-h") {
            opts->Help = true;
        } else if (arg == "--port") {
            if (i + 1 >= argc || !ParsePort(argv[i + 1], &opts->Port)) {
                *error = "--port needs a port number from 1 to 65535";
                return false;
            }
            ++i;
        } else if (const int w = SiteOptionIndex(arg); w >= 0) {
            const SiteOption& o = SITE_OPTIONS[w];
            long value = 0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], o.min, o.max, &value)) {
                *error = o.error;
                return false;
            }
            o.store(opts, value);
            ++i;
        } else if (arg == "--http-address") {
            // The address is checked here but kept as the text given, to be parsed again when the
            // site listens.
            if (i + 1 >= argc || !IsIpAddress(argv[i + 1])) {
                *error = "--http-address needs an IPv4 or IPv6 address";
                return false;
            }
            opts->HttpAddress = argv[++i];
        } else if (arg == "--throttle-loopback") {
            opts->Throttle.ThrottleLoopback = true;
        } else if (const int n = NumberOptionIndex(arg); n >= 0) {
            const NumberOption& o = NUMBER_OPTIONS[n];
            long value = 0;
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], o.min, o.max, &value)) {
                *error = o.error;
                return false;
            }
            o.store(&opts->Throttle, value);
            ++i;
        } else if (arg == "--db-dir") {
            // An empty folder name is refused, since an empty DbDir stands for the default folder.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *error = "--db-dir needs a folder";
                return false;
            }
            opts->DbDir = argv[++i];
        } else {
            *error = "unknown option: " + arg;
            // Anything unmatched, including a stray positional argument, ends the parse.
            return false;
        }
    }
    return true;
}
