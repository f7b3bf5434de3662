#pragma once
// The game packets that arrive while a shot runs wait here, in arrival order, until the
// shot has been judged. The inbox is a fixed ring: a conforming partner never fills it.

#include <array>
#include <cstdint>

namespace quellin {

// A received game packet, as the session handed it to the game form.
struct GamePacket {
    enum class Kind : uint8_t { Start, Shot, Place, Aim, TimeOut, Gone, Abandon };
    Kind kind = Kind::Start;
    std::array<int32_t, 5> args{};
};

class CPacketInbox {
public:
    static constexpr int kCapacity = 32;

    // Keeps the packet after the others; false (nothing kept) when the inbox is full.
    bool Push(const GamePacket& packet);
    // Takes the oldest packet; false when none waits.
    bool Pop(GamePacket& packet);
    void Clear();
    int Count() const { return m_Count; }
    bool Full() const { return m_Count == kCapacity; }

private:
    std::array<GamePacket, kCapacity> m_Packets{};
    int m_First = 0;
    int m_Count = 0;
};

} // namespace quellin
