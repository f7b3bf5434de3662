/*
 * Parses a RIFF WAVE image into a format and raw sample bytes, and plays those bytes through one
 * OpenAL buffer and source. ReadWave finds the "fmt " and "data" chunks using bounds-checked
 * little-endian reads, and fills its outputs only when both are found and the format reads
 * correctly. CreateBuffer uploads the data and sets up the source; Play, Stop, SetVolume and the
 * state queries return early unless IsReady. ReleaseBuffer, which the destructor also runs, frees
 * the OpenAL objects and returns to the no-buffer state.
 */
#include "CSoundData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellin {

namespace {

// The fixed part of a format chunk: tag, channels, rate, byte rate, block align and bits per
// sample.
constexpr uint32_t MIN_FMT_CHUNK = 16;

// A bounds-checked little-endian reader over a WAVE image.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& image) : m_Image(image) {}

    bool Has(uint32_t offset, uint32_t count) const {
        // Checking offset first and then subtracting keeps offset + count from wrapping around 32
        // bits.
        return offset <= Size() && count <= Size() - offset;
    }
    uint32_t Size() const { return static_cast<uint32_t>(m_Image.size()); }
    uint16_t U16(uint32_t offset) const {
        // No bounds check is made here, so callers first confirm the bytes exist with Has or a
        // clipped chunk size.
        return static_cast<uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
    }
    uint32_t U32(uint32_t offset) const {
        // Little-endian: the bytes 10 00 00 00 read as 16.
        return static_cast<uint32_t>(U16(offset)) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
    }
    bool TagIs(uint32_t offset, const char* tag) const {
        return Has(offset, 4) && std::memcmp(m_Image.constData() + offset, tag, 4) == 0;
    }
    const uint8_t* At(uint32_t offset) const {
        return reinterpret_cast<const uint8_t*>(m_Image.constData()) + offset;
    }

private:
    uint32_t Byte(uint32_t offset) const { return static_cast<uint8_t>(m_Image[offset]); }
    const QByteArray& m_Image;
};

struct Chunk {
    uint32_t body = 0; // offset of the chunk's data
    uint32_t size = 0; // its declared size, clipped to what the image holds
};

// Finds the first chunk with the given tag among the chunks from offset to end.
bool FindChunk(const ByteReader& in, uint32_t offset, uint32_t end, const char* tag, Chunk& out) {
    // A whole 8-byte header must lie both inside the image and before end.
    while (in.Has(offset, 8) && offset + 8 <= end) {
        const uint32_t size = in.U32(offset + 4);
        const uint32_t body = offset + 8;
        if (in.TagIs(offset, tag)) {
            out.body = body;
            // A matching chunk that claims 1000 bytes with only 200 left is clipped to 200 rather
            // than rejected.
            out.size = std::min(size, end - body);
            return true;
        }
        // A non-matching chunk that runs past end stops the search, which also keeps body + size
        // from passing end.
        if (size > end - body)
            return false;
        // A 7-byte chunk is followed by one pad byte, so the next header starts at body + 8.
        offset = body + size + (size & 1); // chunks are padded to even sizes
    }
    return false;
}

bool ReadFormat(const ByteReader& in, const Chunk& fmt, WaveFormat& format) {
    if (fmt.size < MIN_FMT_CHUNK)
        return false;
    format.formatTag = in.U16(fmt.body);
    format.channels = in.U16(fmt.body + 2);
    format.samplesPerSec = in.U32(fmt.body + 4);
    format.avgBytesPerSec = in.U32(fmt.body + 8);
    format.blockAlign = in.U16(fmt.body + 12);
    format.bitsPerSample = in.U16(fmt.body + 14);
    format.extraSize = 0;
    format.extra.clear();
    // PCM needs only the fixed 16 bytes; any extra bytes are ignored.
    if (format.formatTag == WAVE_FORMAT_PCM)
        return true;
    if (fmt.size < MIN_FMT_CHUNK + 2)
        return false;
    format.extraSize = in.U16(fmt.body + 16);
    // The extra bytes must fit after the 18-byte header: a 20-byte chunk allows at most 2.
    if (format.extraSize > fmt.size - MIN_FMT_CHUNK - 2)
        return false;
    const uint8_t* extra = in.At(fmt.body + 18);
    format.extra.assign(extra, extra + format.extraSize);
    return true;
}

} // namespace

bool ReadWave(const QByteArray& image, WaveFormat& format, std::vector<uint8_t>& data) {
    // Both outputs are reset first, so any failure leaves them empty.
    format = WaveFormat{};
    data.clear();
    const ByteReader in(image);
    if (!in.TagIs(0, "RIFF") || !in.TagIs(8, "WAVE"))
        return false;
    // The RIFF size counts from byte 8 and is clipped to the image: a size of 36 in a 100-byte
    // image gives riffEnd 44. The earlier tag check guarantees at least 12 bytes, so Size() - 8
    // cannot underflow.
    const uint32_t riffEnd = 8 + std::min(in.U32(4), in.Size() - 8);
    Chunk fmt;
    Chunk body;
    WaveFormat parsed;
    if (!FindChunk(in, 12, riffEnd, "fmt ", fmt) || !ReadFormat(in, fmt, parsed))
        return false;
    // Both searches start at 12, so the order of the chunks in the file does not matter.
    if (!FindChunk(in, 12, riffEnd, "data", body))
        return false;
    format = std::move(parsed);
    data.assign(in.At(body.body), in.At(body.body) + body.size);
    return true;
}

float GainForVolume(int32_t volume) {
    // Gain is 10^(volume/2000), so each unit is a hundredth of a decibel: -2000 gives 0.1 and 0
    // gives 1.0.
    return static_cast<float>(std::pow(10.0, static_cast<double>(volume) / 2000.0));
}

CSoundData::CSoundData(WaveFormat format, std::vector<uint8_t> data)
    : m_Data(std::move(data)), m_Format(std::move(format)),
      m_DataSize(static_cast<uint32_t>(m_Data.size())) {}

CSoundData::~CSoundData() {
    ReleaseBuffer();
}

namespace {

ALenum OpenAlFormat(const WaveFormat& format) {
    if (format.formatTag != WAVE_FORMAT_PCM)
        return 0;
    if (format.channels == 1 && format.bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (format.channels == 1 && format.bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (format.channels == 2 && format.bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (format.channels == 2 && format.bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return 0;
}

} // namespace

bool CSoundData::CreateBuffer() {
    const ALenum alFormat = OpenAlFormat(m_Format);
    // Rejects non-PCM data, layouts with no OpenAL format, a zero rate, and data that is not a
    // whole number of blocks, such as 1001 bytes of 16-bit stereo with a block align of 4.
    if (!HasData() || alFormat == 0 || m_Format.blockAlign == 0 ||
        m_DataSize % m_Format.blockAlign != 0 || m_Format.samplesPerSec == 0)
        return false;
    ReleaseBuffer();
    // Clears any pending error, so the checks that follow see only these calls.
    alGetError();
    alGenBuffers(1, &m_Buffer);
    if (alGetError() != AL_NO_ERROR) {
        m_Buffer = 0;
        return false;
    }
    // No error check follows directly: OpenAL keeps the first error until it is read, so a failure
    // here shows up in the check after alGenSources.
    alBufferData(m_Buffer, alFormat, m_Data.data(), static_cast<ALsizei>(m_DataSize),
                 static_cast<ALsizei>(m_Format.samplesPerSec));
    alGenSources(1, &m_Source);
    if (alGetError() != AL_NO_ERROR) {
        ReleaseBuffer();
        return false;
    }
    // Game sounds are not placed in space: no distance attenuation, no panning.
    alSourcei(m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(m_Source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_Buffer));
    alSourcef(m_Source, AL_GAIN, GainForVolume(MAX_VOLUME));
    alSourceRewind(m_Source);
    if (alGetError() != AL_NO_ERROR) {
        ReleaseBuffer();
        return false;
    }
    m_Volume = MAX_VOLUME;
    m_State = STATE_READY;
    return true;
}

void CSoundData::ReleaseBuffer() {
    if (m_Source != 0) {
        alSourceStop(m_Source);
        // The source is stopped, detached and deleted before the buffer, because OpenAL refuses to
        // delete a buffer that is still attached to a source.
        alSourcei(m_Source, AL_BUFFER, 0);
        alDeleteSources(1, &m_Source);
        m_Source = 0;
    }
    if (m_Buffer != 0) {
        alDeleteBuffers(1, &m_Buffer);
        m_Buffer = 0;
    }
    // Errors raised while releasing are discarded, so they do not show up in a later check.
    alGetError();
    m_State = STATE_NO_BUFFER;
    m_Playing = false;
}

bool CSoundData::IsSounding() const {
    if (!IsReady())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

int32_t CSoundData::PlayPosition() const {
    if (!IsReady())
        return -1;
    ALint offset = 0;
    // Gives the offset in sample frames, or -1 before a buffer is ready.
    alGetSourcei(m_Source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

bool CSoundData::Play() {
    if (!HasData() || !IsReady())
        return false;
    alGetError();
    // A sound that is already playing is rewound, so it restarts from the beginning.
    if (IsSounding()) {
        alSourceRewind(m_Source);
        if (alGetError() != AL_NO_ERROR)
            return false;
    }
    alSourcePlay(m_Source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_Playing = true;
    return true;
}

bool CSoundData::SetVolume(int32_t volume) {
    if (!IsReady())
        return false;
    // An out-of-range volume is clamped to MIN_VOLUME..MAX_VOLUME, and m_Volume keeps the clamped
    // value.
    const int32_t clamped = std::clamp(volume, MIN_VOLUME, MAX_VOLUME);
    alGetError();
    alSourcef(m_Source, AL_GAIN, GainForVolume(clamped));
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_Volume = clamped;
    return true;
}

bool CSoundData::Stop() {
    if (!IsReady())
        return false;
    alGetError();
    alSourceStop(m_Source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    m_Playing = false;
    return true;
}

} // namespace quellin
