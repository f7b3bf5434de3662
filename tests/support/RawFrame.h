#pragma once
// Frames a packet by hand, byte for byte, so that the tests, the fuzz target and the load
// client speak the wire format without going through the code they exercise.

#include <string>

inline std::string Frame(char type, const std::string& payload) {
    std::string out;
    out.reserve(payload.size() + 8);
    out += ';';
    out += std::to_string(payload.size());
    out += ';';
    out += type;
    out += ';';
    out += payload;
    return out;
}
