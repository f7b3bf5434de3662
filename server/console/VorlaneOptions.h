// The vorlane command line.
#pragma once

#include "server/ExtensionSettings.h"
#include "server/GameArchive.h"
#include "server/LoginThrottle.h"

#include <string>

struct VorlaneOptions {
    bool Headless = false;
    bool Commentary = false;
    bool Help = false;
    unsigned short Port = 3561;
    std::string DbDir; // empty: the default folder
    ThrottleSettings Throttle;
    size_t GamesKept = GAMES_KEPT_DEFAULT;
    ExtensionSettings Extensions;
    // The web site: off while HttpPort is 0.
    unsigned short HttpPort = 0;
    std::string HttpAddress = "127.0.0.1";
    int HttpConnectionsPerAddress = 8;
    int HttpRequestsPerSecond = 20;
};

// Returns false with a message for an unknown option or a bad value.
bool ParseVorlaneArgs(int argc, const char* const* argv, VorlaneOptions* opts, std::string* error);
const char* VorlaneUsage();
