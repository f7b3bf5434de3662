/*
 * Reads quellin's own options from the command line and removes them from argv, leaving every
 * other argument in order for Qt. ParseQuellinArgs walks the arguments once and sets the Help and
 * Version flags. It sends a --server value, given either as the next argument or after "=",
 * through TakeServer, which checks it with IsDottedQuad before storing it.
 */
#include "QuellinOptions.h"

#include <string_view>

namespace quellin {

namespace {

constexpr std::string_view SERVER_OPTION = "--server";

// Four decimal fields of 0 to 255 without leading zeros: what the dialog's address field holds.
bool IsDottedQuad(std::string_view text) {
    int fields = 0;
    size_t pos = 0;
    while (fields < 4) {
        size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const std::string_view digits = text.substr(pos, end - pos);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return false;
        if (std::stoi(std::string(digits)) > 255)
            return false;
        ++fields;
        if (fields == 4)
            return end == text.size();
        if (end >= text.size() || text[end] != '.')
            return false;
        pos = end + 1;
    }
    return false;
}

bool TakeServer(std::string_view value, QuellinOptions* opts, std::string* error) {
    if (!IsDottedQuad(value)) {
        *error = "--server needs an IPv4 address such as 127.0.0.1";
        return false;
    }
    opts->ServerAddress = std::string(value);
    return true;
}

} // namespace

const char* QuellinUsage() {
    return "Usage: quellin [--server ADDRESS] [--help] [--version]\n"
           "\n"
           "Plays eight-ball pool: practice (F2), against the computer (F4), or online in a\n"
           "games lobby (F1 connects or registers).\n"
           "\n"
           "  --server ADDRESS  fill in ADDRESS (an IPv4 address such as 127.0.0.1) as the\n"
           "                    games server in the Connect/Register dialog, in place of the\n"
           "                    address used last time\n"
           "  --version         show the version and exit\n"
           "  --help            show this text and exit\n"
           "\n"
           "Qt's own options (for example -platform or -style) are accepted as well.\n";
}

const char* QuellinVersion() {
    return QUELLIN_VERSION;
}

bool ParseQuellinArgs(int* argc, char** argv, QuellinOptions* opts, std::string* error) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            opts->Help = true;
        } else if (arg == "--version") {
            opts->Version = true;
        } else if (arg == SERVER_OPTION) {
            if (i + 1 >= *argc || !TakeServer(argv[i + 1], opts, error)) {
                *error = "--server needs an IPv4 address such as 127.0.0.1";
                return false;
            }
            ++i;
        } else if (arg.substr(0, SERVER_OPTION.size() + 1) == "--server=") {
            if (!TakeServer(arg.substr(SERVER_OPTION.size() + 1), opts, error))
                return false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    // Puts a null entry after the last argument kept, since argv ends with one.
    if (kept < *argc)
        argv[kept] = nullptr;
    *argc = kept;
    return true;
}

} // namespace quellin
