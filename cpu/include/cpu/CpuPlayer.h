#pragma once
// The computer opponent. It chooses a shot by sweeping the cue direction round the full
// circle, predicting along straight lines what the cue ball and the object ball meet,
// collecting candidate shots of five kinds (pot, jaw pot, combination, bank, kick) and
// taking the straightest candidate of the most preferred kind whose full simulation pots
// nothing that would be a foul. Skill changes the sweep's fineness, the kinds considered,
// whether candidates are simulated and how much error the aim gets.
//
// The chooser works on the live engine. Every trial is undone; on return the cue ball holds
// the chosen shot (direction and speed, no spin) in integer mode and everything else in the
// engine record, including its error code, is as it was before the call.
//
// The aim error of Medium and Low comes from the calendar time of the engine's clock source
// (engine/Clock.h), which tests pin with a FixedClock.

#include <cstdint>
#include <vector>

#include "engine/TableEngine.h"

namespace quellin {

// Skill levels as the chooser takes them (the game form passes 2 - the "Skill" preference).
enum CpuSkill : int {
    kSkillHigh = 0,
    kSkillMedium = 1,
    kSkillLow = 2,
};

// Result codes of PredictPath besides ball and jaw slot numbers.
inline constexpr int kPathNothing = 35;
inline constexpr int kPathCushion = 40;
inline constexpr int kPathPocketTopLeft = 45;
inline constexpr int kPathPocketTopMiddle = 46;
inline constexpr int kPathPocketTopRight = 47;
inline constexpr int kPathPocketBottomLeft = 48;
inline constexpr int kPathPocketBottomMiddle = 49;
inline constexpr int kPathPocketBottomRight = 50;

inline bool IsPocketCode(int code) {
    return code >= kPathPocketTopLeft && code <= kPathPocketBottomRight;
}

struct PathResult {
    int code = kPathNothing; // ball slot (0..15), jaw slot (16..27), 40 cushion, pocket, 35
    int64_t x = 0;           // point of contact for a ball, jaw or cushion result
    int64_t y = 0;
};

// The candidate kinds, in order of preference.
enum CandidateKind : int {
    kCandidatePot = 0,         // cue ball -> legal ball -> pocket
    kCandidateJawPot = 1,      // cue ball -> legal ball -> jaw point -> pocket
    kCandidateCombination = 2, // cue ball -> legal ball -> another ball -> pocket
    kCandidateBank = 3,        // cue ball -> legal ball -> cushion -> pocket
    kCandidateKick = 4,        // cue ball -> cushion -> legal ball -> pocket
    kCandidateKinds = 5,
};

struct Candidate {
    int64_t first = 0;  // cue angle (kick: the cue ball's direction after the cushion)
    int64_t second = 0; // the object ball's direction after the contact
    int64_t third = 0;  // kick only: the cue angle of the sweep
    int pocket = 0;     // pocket code the prediction ended in
};

// A run of sweep angles (floating-mode units); -1 while unset.
struct ContactWindow {
    int64_t start = -1;
    int64_t end = -1;
};

// Windows in which the cue ball's first contact is a legal ball: directly, and after one,
// two and three cushions.
enum WindowKind : int {
    kWindowDirect = 0,
    kWindowOneCushion = 1,
    kWindowTwoCushions = 2,
    kWindowThreeCushions = 3,
    kWindowKinds = 4,
};

// The shot the chooser left set up, in integer mode.
struct CpuShot {
    int64_t angle = 0;
    int64_t power = 0;
    bool fallback = false; // nothing was accepted: the fixed fallback shot
};

class CCpuPlayer {
public:
    CCpuPlayer();

    // Chooses and sets up the CPU's shot for the CPU's group (-1, 10, 20 or 40) at the
    // given skill level. Always returns true.
    bool ChooseShot(TableEngine& engine, int32_t group, int level, CpuShot* chosen = nullptr);

    // --- Steps of the choice, public so that they can be checked one by one. They work on
    // the engine passed to Attach (ChooseShot attaches its own). ---
    // Starts a choice on engine for the CPU's group: the table as it stands now is the one
    // every trial is undone to, and its potted balls are the ones already down.
    void Attach(TableEngine& engine, int32_t group);
    // Straight-line prediction of what ball meets when it moves along its direction.
    PathResult PredictPath(int ball, int32_t group, bool checkMouth) const;
    // Mirrors ball's direction at the cushion line on which (x, y) lies.
    void ReflectAtCushion(int ball, int64_t x, int64_t y) const;
    // The floating-mode sweep that fills the candidate lists and the contact windows.
    void Sweep(int level);
    // Sets up, verifies and accepts the straightest acceptable candidate of a list.
    bool TryCandidates(CandidateKind kind, int64_t power, bool useThird, bool skipVerify);
    // Sets up, verifies and accepts up to six directions spread from a window's start.
    bool TryWindow(WindowKind kind, int64_t power, bool skipVerify);
    // Runs the set-up shot to rest; true when it potted a ball that is a foul for the CPU.
    bool VerifyShot();

    const std::vector<Candidate>& Candidates(CandidateKind kind) const { return m_Lists[kind]; }
    const ContactWindow& Window(WindowKind kind) const { return m_Windows[kind]; }

private:
    void SaveTable();
    void RestoreSlot(int slot);
    void RestoreBalls();
    void SweepAngle(int64_t a);
    void FollowObjectBall(int64_t a, int k);
    void FollowKick(int64_t a, const PathResult& cushion);
    void ExtendKickWindows(int64_t a, const PathResult& secondCushion);
    void AddCandidate(CandidateKind kind, const Candidate& c);
    void StartWindow(WindowKind kind, int64_t a);
    void EndWindow(WindowKind kind, int64_t a);
    void MoveBall(int ball, int64_t x, int64_t y) const;
    void CollideBallWithBall(int a, int b) const;
    void CollideBallWithJaw(int ball, int jaw) const;
    bool TrySetUpShot(int64_t floatAngle, int64_t power, bool skipVerify);
    void SetUpShot(int64_t floatAngle, int64_t power);
    void ApplyAimError(int level);
    void PlayFallback();
    bool IsFoulPot(int ball) const;

    TableEngine* m_Engine = nullptr;
    int32_t m_Group = kGroupUndecided;
    TableEngine m_Saved{};
    bool m_PottedBefore[kBallCount]{};
    std::vector<Candidate> m_Lists[kCandidateKinds];
    ContactWindow m_Windows[kWindowKinds];
    CpuShot m_Shot{};
};

// The integer-mode direction of a sweep angle given in floating-mode units, rounded to the
// nearest unit (halves up). An angle past a full turn is taken round the circle again, and
// one that rounds to a full turn is "up" (0): the engine accepts no direction of 2PI.
int64_t ToIntegerAngle(int64_t floatAngle);

// Medium and Low miss by a few units, the same for every shot within one calendar second:
// r = seconds mod (40 x level), taken positive, subtracted when even and added when odd;
// the result is kept within [0, 2PI), a full turn again being "up". High never misses.
int64_t AimWithError(const FixedTrig& trig, int64_t dir, int64_t seconds, int level);

// Convenience for callers that keep no chooser: a fresh CCpuPlayer per call.
bool ChooseShot(TableEngine& engine, int32_t group, int level, CpuShot* chosen = nullptr);

} // namespace quellin
