#pragma once
// Shared pieces of the game form tests: a host that records what the form asks of the main
// frame, a clock the tests can pin or let run fast, a loopback that links two forms through
// the real in-game packet payloads, and a player that plays visits with QtTest mouse events
// on the table control.

#include "CGameView.h"
#include "engine/Clock.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace quellin::test {

// Milliseconds the tests control. Each read also moves the time on by stepPerRead, so a
// shot's loop (two steps per elapsed millisecond) runs to its end at once instead of in its
// real time. Random values come from a fixed linear congruential sequence.
class TestClock : public FixedClock {
public:
    uint32_t stepPerRead = 0;
    uint32_t MillisecondsSinceStart() override {
        const uint32_t now = milliseconds;
        milliseconds += stepPerRead;
        return now;
    }
};

struct SentPacket {
    char type = 0;
    std::string payload; // the bytes the session would put after the type letter
};

class TestGameHost : public IGameHost {
public:
    bool practice = false;
    bool online = false;
    std::string userName = "Tester";
    std::string opponentName = "Partner";
    int32_t skill = 2;
    int32_t breakOffBy = 0;
    int32_t activate = 0;
    bool lobbyConnected = false;
    GameSoundIds soundIds{0, 1, 2, 3, 4};

    // What the form asked for.
    std::vector<SentPacket> sent;
    std::vector<std::pair<int32_t, int32_t>> volumes; // (identifier, volume) per play
    int allowLeavingCalls = 0;
    int activateCalls = 0;
    int leaveCalls = 0;
    std::vector<int32_t> inGameSent;

    // Called for every packet sent, after it is recorded (the loopback hooks in here).
    std::function<void(const SentPacket&)> onSend;
    // Called when the form asks to leave.
    std::function<void()> onLeave;

    int Count(char type) const;

    bool IsPractice() const override { return practice; }
    bool IsOnline() const override { return online; }
    std::string UserName() const override { return userName; }
    std::string OpponentName() const override { return opponentName; }
    int32_t SkillPref() const override { return skill; }
    int32_t BreakOffByPref() const override { return breakOffBy; }
    int32_t ActivatePref() const override { return activate; }
    GameSoundIds SoundIds() const override { return soundIds; }
    bool SetSoundVolume(int32_t id, int32_t volume) override;
    bool PlaySound(int32_t id) override;
    bool IsLobbyConnected() const override { return lobbyConnected; }
    bool SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                      int32_t top) override;
    bool SendCueBallPos(int32_t x, int32_t y) override;
    bool SendArrowPosition(int32_t x, int32_t y) override;
    bool SendPlyrTimeOut() override;
    bool SendChatTextP2P(const std::string& line) override;
    bool SendEndGame(char code) override;
    bool SendInGame(int32_t value) override;
    void AllowLeaving() override { ++allowLeavingCalls; }
    void ActivateFrame() override { ++activateCalls; }
    void LeaveGame() override;

private:
    void Record(char type, std::string payload);
    int32_t m_PendingVolume = 0;
};

// Two forms linked as the games server links two clients: every in-game packet one host
// sends is parsed from its payload bytes and handed to the other form from the event loop,
// as the session would on receipt.
class Loopback {
public:
    Loopback(TestGameHost& hostA, TestGameHost& hostB);
    void Attach(CGameView* viewA, CGameView* viewB);
    // True while packets are queued.
    bool Busy() const { return !m_Queue.empty() || m_Delivering; }
    // Packets delivered so far, by type.
    int Delivered(char type) const;

private:
    struct Item {
        int toB;
        SentPacket packet;
    };
    void Enqueue(int toB, const SentPacket& packet);
    void DeliverNext();
    void Deliver(CGameView* to, const SentPacket& packet);

    QPointer<CGameView> m_Views[2];
    QObject m_Context; // ends pending deliveries with the loopback
    std::deque<Item> m_Queue;
    std::vector<char> m_Delivered;
    bool m_Delivering = false;
};

// Hands one in-game packet, parsed from its payload bytes, to the form's entry point as
// the session would on receipt.
void DeliverPacket(CGameView& view, const SentPacket& packet);

// Creates the form for the host, shows it and runs its initial update.
CGameView* MakeShownView(TestGameHost& host);

// Processes events until pred holds or the attempt limit is reached.
bool ProcessUntil(const std::function<bool()>& pred, int attempts = 20000);

// --- Playing with the mouse on the table control (points in table pixels) ---
void MoveOnTable(CGameView& view, QPoint t, Qt::MouseButtons held = Qt::NoButton);
void LeftDownOnTable(CGameView& view, QPoint t);
void LeftUpOnTable(CGameView& view, QPoint t);
void RightClickOnTable(CGameView& view, QPoint t);

// Moves the pointer over the D until the form accepts the cue ball's place, then clicks to
// confirm it. Returns false when no place was accepted.
bool PlaceCueBallWithMouse(CGameView& view);

// A shot the player would take: the aim point (table pixels) and the power.
struct AimChoice {
    QPoint aim;
    int32_t power = 60;
};

// Chooses a pot for the shooter's group (-1 any colour, 10 reds, 20 yellows, 40 the black,
// 0 any ball at all): the ghost-ball point for the ball and pocket with the straightest
// unobstructed line, or straight at the nearest allowed ball.
AimChoice ChooseAim(const TableEngine& engine, int32_t group);

// Presses at the cue ball, drags to the aim point, releases there, sets the power on the
// power bar with the mouse and right-clicks to shoot. With waitForRest, serves the event
// loop until the shot and any CPU visits it led to are over (or the form is gone).
void PlayVisitWithMouse(CGameView& view, const AimChoice& choice, bool waitForRest = true);

// Serves the event loop until pred holds or the time is up, at full rate (no sleeping
// between passes). Returns pred's last value.
bool ServeUntil(const std::function<bool()>& pred, int timeoutMs);

// Serves the event loop until no shot runs and no CPU visit is under way on the form (or
// the form is gone). False when that did not happen in time.
bool WaitForTableAtRest(CGameView& view, int timeoutMs = 120000);

// Balls 1 to 15 still on the table.
int ObjectBallsOnTable(const TableEngine& engine);

// The ball states both clients must agree on (everything but the drawing-only orientation).
bool SameBallStates(const TableEngine& a, const TableEngine& b, QString* firstDifference);

// Sets part of the form's referee state up directly, as a snapshot would put it back.
template <typename F> void ChangeReferee(CGameView& view, F change) {
    RefereeState state = view.Referee().State();
    change(state);
    view.Core().RestoreReferee(state);
}

} // namespace quellin::test
