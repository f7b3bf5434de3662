// Synthesises the client's game sounds as RIFF WAVE files (PCM, mono, 22,050 Hz, 16 bits).
// Every sound is made here from decaying partials and filtered noise, so the program ships no
// recording of anyone else. The output is the same on every run: the noise comes from a
// fixed-seed generator.
//
// Usage: quellin_soundsynth <output folder>
// Writes 164.wav (pocket), 166.wav (cue strike), 167.wav (cushion), 168.wav (click A),
// 169.wav (click B) and 170.wav (lobby chime).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int SAMPLE_RATE = 22050;
constexpr double TWO_PI = 6.283185307179586;

struct Partial {
    double freq;    // Hz
    double level;   // peak amplitude, 0..1
    double decayMs; // time to fall by 1/e
    double startMs; // onset
};

// A small fixed-seed generator for the noise bursts.
class Noise {
public:
    double Next() {
        m_State = m_State * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(m_State >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    uint64_t m_State = 0x5eed0fc0ffeeULL;
};

class Sound {
public:
    explicit Sound(size_t dataBytes) : m_Samples(dataBytes / 2, 0.0) {}

    void AddPartials(const std::vector<Partial>& partials) {
        for (const Partial& p : partials) {
            for (size_t i = StartIndex(p.startMs); i < m_Samples.size(); ++i) {
                const double t = (static_cast<double>(i) / SAMPLE_RATE) - p.startMs / 1000.0;
                m_Samples[i] +=
                    p.level * std::exp(-t * 1000.0 / p.decayMs) * std::sin(TWO_PI * p.freq * t);
            }
        }
    }

    // Noise through a one-pole low-pass (smoothing 0..1, higher is darker), decaying.
    void AddNoise(double level, double decayMs, double startMs, double smoothing) {
        Noise noise;
        double filtered = 0.0;
        for (size_t i = StartIndex(startMs); i < m_Samples.size(); ++i) {
            const double t = (static_cast<double>(i) / SAMPLE_RATE) - startMs / 1000.0;
            filtered = smoothing * filtered + (1.0 - smoothing) * noise.Next();
            m_Samples[i] += level * std::exp(-t * 1000.0 / decayMs) * filtered;
        }
    }

    // A short linear attack avoids a click at the onset; a fade at the end avoids one when
    // the buffer stops.
    void Shape(double attackMs, double fadeMs) {
        const size_t attack = static_cast<size_t>(attackMs * SAMPLE_RATE / 1000.0);
        const size_t fade = static_cast<size_t>(fadeMs * SAMPLE_RATE / 1000.0);
        for (size_t i = 0; i < attack && i < m_Samples.size(); ++i)
            m_Samples[i] *= static_cast<double>(i) / static_cast<double>(attack);
        for (size_t k = 0; k < fade && k < m_Samples.size(); ++k)
            m_Samples[m_Samples.size() - 1 - k] *=
                static_cast<double>(k) / static_cast<double>(fade);
    }

    // Scales so that the loudest sample reaches the given peak (0..1).
    void Normalise(double peak) {
        double loudest = 0.0;
        for (double s : m_Samples)
            loudest = std::max(loudest, std::fabs(s));
        if (loudest <= 0.0)
            return;
        for (double& s : m_Samples)
            s *= peak / loudest;
    }

    bool Write(const std::string& path) const {
        std::vector<uint8_t> bytes;
        const uint32_t dataBytes = static_cast<uint32_t>(m_Samples.size() * 2);
        Tag(bytes, "RIFF");
        U32(bytes, 4 + 8 + 16 + 8 + dataBytes);
        Tag(bytes, "WAVE");
        Tag(bytes, "fmt ");
        U32(bytes, 16);
        U16(bytes, 1); // PCM
        U16(bytes, 1); // mono
        U32(bytes, SAMPLE_RATE);
        U32(bytes, SAMPLE_RATE * 2);
        U16(bytes, 2);
        U16(bytes, 16);
        Tag(bytes, "data");
        U32(bytes, dataBytes);
        for (double s : m_Samples) {
            const long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
            U16(bytes, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    }

private:
    static size_t StartIndex(double startMs) {
        return static_cast<size_t>(startMs * SAMPLE_RATE / 1000.0);
    }
    static void Tag(std::vector<uint8_t>& out, const char* tag) {
        out.insert(out.end(), tag, tag + 4);
    }
    static void U16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xff));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void U32(std::vector<uint8_t>& out, uint32_t v) {
        U16(out, static_cast<uint16_t>(v & 0xffff));
        U16(out, static_cast<uint16_t>(v >> 16));
    }

    std::vector<double> m_Samples;
};

// A ball dropping into a pocket: a dull thud on leather, then two small knocks as it settles.
Sound Pocket() {
    Sound s(11048);
    s.AddPartials({{95, 1.0, 45, 0}, {190, 0.5, 30, 0}, {310, 0.25, 20, 0}});
    s.AddNoise(0.5, 12, 0, 0.85);
    s.AddPartials({{420, 0.25, 14, 95}, {610, 0.15, 10, 95}, {450, 0.15, 12, 170}});
    s.Shape(1.5, 20);
    s.Normalise(0.8);
    return s;
}

// The cue tip striking the cue ball: a hard tick, a short woody ring and a long soft tail.
Sound CueStrike() {
    Sound s(43584);
    s.AddNoise(0.9, 4, 0, 0.2);
    s.AddPartials({{1180, 0.7, 35, 0}, {2450, 0.4, 22, 0}, {3900, 0.2, 12, 0}});
    s.AddPartials({{140, 0.35, 180, 0}, {280, 0.15, 120, 0}});
    s.AddNoise(0.08, 250, 5, 0.95);
    s.Shape(0.5, 60);
    s.Normalise(0.9);
    return s;
}

// A ball against a cushion or jaw: a soft, low thump with little ring.
Sound Cushion() {
    Sound s(12874);
    s.AddPartials({{118, 1.0, 55, 0}, {236, 0.45, 35, 0}, {520, 0.2, 15, 0}});
    s.AddNoise(0.4, 10, 0, 0.9);
    s.Shape(2.0, 25);
    s.Normalise(0.85);
    return s;
}

// Two balls meeting: a bright, short click.
Sound ClickA() {
    Sound s(8496);
    s.AddNoise(0.6, 2, 0, 0.1);
    s.AddPartials({{3250, 0.8, 18, 0}, {4720, 0.5, 11, 0}, {6100, 0.2, 7, 0}});
    s.Shape(0.3, 15);
    s.Normalise(0.85);
    return s;
}

// The second click, a touch lower and longer, so that a run of contacts does not sound
// mechanical.
Sound ClickB() {
    Sound s(11980);
    s.AddNoise(0.55, 2.5, 0, 0.15);
    s.AddPartials({{2830, 0.8, 24, 0}, {5090, 0.45, 14, 0}, {3700, 0.25, 18, 0}});
    s.Shape(0.3, 20);
    s.Normalise(0.85);
    return s;
}

// The lobby has loaded: two soft bell tones a fifth apart.
Sound Chime() {
    Sound s(26460);
    s.AddPartials({{880, 0.6, 260, 0}, {1760, 0.15, 120, 0}, {2640, 0.06, 60, 0}});
    s.AddPartials({{1318.5, 0.6, 300, 150}, {2637, 0.15, 140, 150}, {3955.5, 0.05, 70, 150}});
    s.Shape(3.0, 80);
    s.Normalise(0.6);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        Sound sound;
    } outputs[] = {{"164.wav", Pocket()}, {"166.wav", CueStrike()}, {"167.wav", Cushion()},
                   {"168.wav", ClickA()}, {"169.wav", ClickB()},    {"170.wav", Chime()}};
    for (const auto& out : outputs) {
        if (!out.sound.Write(dir + "/" + out.name)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), out.name);
            return 1;
        }
    }
    return 0;
}
