#pragma once
// One sound: its PCM data and format as read from a WAVE resource, and its own playback
// buffer and source on the current audio context.

#include <AL/al.h>
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace quellin {

// The wave format record of a WAVE file's "fmt " chunk.
struct WaveFormat {
    uint16_t formatTag = 0; // 1 = PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0; // count of the extra bytes (0 for PCM)
    std::vector<uint8_t> extra;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Parses a RIFF WAVE image: its format and the bytes of its "data" chunk. Returns false when
// the image is not a well-formed WAVE (no RIFF/WAVE header, "fmt " shorter than 16 bytes,
// no "data" chunk, or chunks running past the end); format and data are then left empty.
bool ReadWave(const QByteArray& image, WaveFormat& format, std::vector<uint8_t>& data);

class CSoundData {
public:
    static constexpr int32_t MIN_VOLUME = -4000; // 40 dB down
    static constexpr int32_t MAX_VOLUME = 0;     // full volume

    CSoundData(WaveFormat format, std::vector<uint8_t> data);
    virtual ~CSoundData();
    CSoundData(const CSoundData&) = delete;
    CSoundData& operator=(const CSoundData&) = delete;

    // Makes the sound's buffer and source on the current context, loads the samples and sets
    // the first volume to the maximum. Needs an audio context made current.
    bool CreateBuffer();
    bool IsReady() const { return m_State == STATE_READY; }
    bool HasData() const { return !m_Data.empty() && m_Format.formatTag != 0; }

    // Plays once from the start; a sound still sounding restarts rather than overlapping.
    bool Play();
    // volume in hundredths of a dB (0 full, -4000 40 dB down), clamped to that range.
    bool SetVolume(int32_t volume);
    bool Stop();

    bool IsSounding() const;
    // The play position in sample frames, or -1 when there is no buffer.
    int32_t PlayPosition() const;
    bool IsMarkedPlaying() const { return m_Playing; }
    int32_t Volume() const { return m_Volume; }
    const WaveFormat& Format() const { return m_Format; }
    uint32_t DataSize() const { return m_DataSize; }

private:
    static constexpr int32_t STATE_NO_BUFFER = 0;
    static constexpr int32_t STATE_READY = 1;

    void ReleaseBuffer();

    std::vector<uint8_t> m_Data;
    WaveFormat m_Format;
    uint32_t m_DataSize = 0;
    int32_t m_State = STATE_NO_BUFFER;
    ALuint m_Buffer = 0;
    ALuint m_Source = 0;
    bool m_Playing = false;
    int32_t m_Volume = MAX_VOLUME;
};

// OpenAL gain for a volume in hundredths of a decibel: 10^(volume / 2000).
float GainForVolume(int32_t volume);

} // namespace quellin
