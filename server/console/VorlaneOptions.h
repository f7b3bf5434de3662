// The vorlane command line.
#pragma once

#include "server/LoginThrottle.h"

#include <string>

struct VorlaneOptions {
    bool Headless = false;
    bool Commentary = false;
    bool Help = false;
    unsigned short Port = 3561;
    std::string DbDir; // empty: the default folder
    ThrottleSettings Throttle;
};

// Returns false with a message for an unknown option or a bad value.
bool ParseVorlaneArgs(int argc, const char* const* argv, VorlaneOptions* opts, std::string* error);
const char* VorlaneUsage();
