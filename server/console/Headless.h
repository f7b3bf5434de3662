#pragma once

#include "VorlaneOptions.h"

// Runs the service without a window until SIGINT or SIGTERM. Returns the exit code.
int RunHeadless(int argc, char** argv, const VorlaneOptions& opts);
