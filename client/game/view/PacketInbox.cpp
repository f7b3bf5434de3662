/*
 * A fixed ring of game packets. Push writes just after the m_Count packets held, wrapping modulo
 * kCapacity, and Pop reads from m_First and then moves it on.
 */
#include "PacketInbox.h"

#include <cstddef>

namespace quellin {

bool CPacketInbox::Push(const GamePacket& packet) {
    if (Full())
        return false;
    // E.g. m_First 30 and m_Count 3 write to slot (30 + 3) % 32 = 1.
    const int slot = (m_First + m_Count) % kCapacity;
    m_Packets[static_cast<std::size_t>(slot)] = packet;
    ++m_Count;
    return true;
}

bool CPacketInbox::Pop(GamePacket& packet) {
    if (m_Count == 0)
        return false;
    packet = m_Packets[static_cast<std::size_t>(m_First)];
    m_First = (m_First + 1) % kCapacity;
    --m_Count;
    return true;
}

void CPacketInbox::Clear() {
    m_First = 0;
    m_Count = 0;
}

} // namespace quellin
