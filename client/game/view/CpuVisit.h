#pragma once
// The computer's visit, in stages from a timer so that the event loop runs between them: a
// pause, then the choice set up and shown (its aim and power), then after a moment the shot.
// A re-rack or the form's end meanwhile cancels it.

#include <QTimer>
#include <cstdint>
#include <functional>

namespace quellin {

class CCpuVisit {
public:
    struct Steps {
        // Sets the computer's shot (or the break) up and shows it; false gives the visit up.
        std::function<bool(bool breakShot)> choose;
        // Strikes the shot that was shown.
        std::function<void()> shoot;
        // Whether the game the visit belongs to is still the one on the table.
        std::function<bool(uint32_t game)> current;
    };

    CCpuVisit(int showMs, Steps steps);

    // Starts a visit for `game`; false while one is pending.
    bool Start(bool breakShot, uint32_t game);
    void Cancel();
    bool Pending() const { return m_Stage != Stage::None; }

private:
    enum class Stage : uint8_t { None, Choosing, Showing };
    void Advance();

    QTimer m_Timer;
    int m_ShowMs;
    Steps m_Steps;
    Stage m_Stage = Stage::None;
    bool m_Break = false;
    uint32_t m_Game = 0;
};

} // namespace quellin
