#pragma once
// One player announced by the games server. The client session owns the nodes (a singly
// linked list, newest first); the players-online list only points at them.

#include <cstdint>

namespace quellin {

struct GamerNode {
    char m_UserName[16] = {}; // zero-terminated, at most 15 significant characters
    uint16_t m_GmrIdx = 0;    // lobby index handed out by the server
    uint16_t m_Rating = 0;
    uint8_t m_InGame = 0; // 0: in the lobby; otherwise in a game
    GamerNode* m_pNext = nullptr;
};

} // namespace quellin
