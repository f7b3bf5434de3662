#include "VorlaneOptions.h"

#include <cstring>

namespace {

bool ParsePort(const char* text, unsigned short* port) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5)
        return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

const char* VorlaneUsage() {
    return "Usage: vorlane [--headless] [--commentary] [--port N] [--db-dir DIR] [--help]\n"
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
           "  --help         show this text and exit\n";
}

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
        } else if (arg == "--db-dir") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *error = "--db-dir needs a folder";
                return false;
            }
            opts->DbDir = argv[++i];
        } else {
            *error = "unknown option: " + arg;
            return false;
        }
    }
    return true;
}
