// The quellin command line. It is read before Qt starts, so that --help works without a
// display; arguments that are not ours are left for Qt and the browser engine.
#pragma once

#include <string>

namespace quellin {

struct QuellinOptions {
    bool Help = false;
    bool Version = false;
    std::string ServerAddress; // empty: the connect dialog shows the remembered address
};

// Reads our options and takes them out of argv (and argc), so that Qt and the browser engine
// see only theirs. Returns false with a message for a bad value of one of our options.
bool ParseQuellinArgs(int* argc, char** argv, QuellinOptions* opts, std::string* error);
const char* QuellinUsage();
const char* QuellinVersion();

} // namespace quellin
