#pragma once
// The program's WAVE resources, each compiled into the sound library as ":/wave/<id>.wav".
// All are RIFF WAVE, PCM, mono, 22,050 samples per second, 16 bits.

#include <QString>
#include <cstdint>

namespace quellin {

constexpr int32_t IDR_WAVE_POCKET = 164;  // a ball drops into a pocket, 11,048 data bytes
constexpr int32_t IDR_WAVE_CUE = 166;     // the cue strikes the cue ball, 43,584 data bytes
constexpr int32_t IDR_WAVE_CUSHION = 167; // a ball hits a cushion or a jaw, 12,874 data bytes
constexpr int32_t IDR_WAVE_CLICK_A = 168; // ball click A, 8,496 data bytes
constexpr int32_t IDR_WAVE_CLICK_B = 169; // ball click B, 11,980 data bytes
constexpr int32_t IDR_WAVE_CHIME = 170;   // the lobby has loaded

inline QString WaveResourcePath(int32_t resourceId) {
    return QStringLiteral(":/wave/%1.wav").arg(resourceId);
}

} // namespace quellin
