// What the listener hears: the audio library's wave driver writes every mixed sample to a
// file, and the test measures the level of each playback in it.

#include "CSoundManager.h"
#include "SoundTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace quellin;

namespace {

std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes, int channels) {
    std::vector<int16_t> out;
    const size_t frame = static_cast<size_t>(channels) * 2;
    for (size_t i = 0; i + frame <= bytes.size(); i += frame)
        out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

struct Burst {
    size_t begin = 0;
    size_t end = 0;
};

// Stretches of sound separated by at least minGap silent samples.
std::vector<Burst> FindBursts(const std::vector<int16_t>& samples, size_t minGap) {
    std::vector<Burst> bursts;
    size_t quiet = minGap;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++quiet;
            continue;
        }
        if (quiet >= minGap)
            bursts.push_back({i, i + 1});
        bursts.back().end = i + 1;
        quiet = 0;
    }
    return bursts;
}

// The gain of burst b relative to reference burst a, found by least squares after aligning
// the two by cross-correlation.
double RelativeGain(const std::vector<int16_t>& s, const Burst& a, const Burst& b, size_t length) {
    long bestShift = 0;
    double bestCorrelation = -1.0;
    for (long shift = -64; shift <= 64; ++shift) {
        double correlation = 0.0;
        for (size_t i = 0; i < length; ++i) {
            const long j = static_cast<long>(b.begin + i) + shift;
            if (j >= 0 && static_cast<size_t>(j) < s.size())
                correlation += double(s[a.begin + i]) * s[static_cast<size_t>(j)];
        }
        if (correlation > bestCorrelation) {
            bestCorrelation = correlation;
            bestShift = shift;
        }
    }
    double ab = 0.0, aa = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const long j = static_cast<long>(b.begin + i) + bestShift;
        if (j < 0 || static_cast<size_t>(j) >= s.size())
            continue;
        ab += double(s[a.begin + i]) * s[static_cast<size_t>(j)];
        aa += double(s[a.begin + i]) * s[a.begin + i];
    }
    return aa > 0.0 ? ab / aa : 0.0;
}

} // namespace

class SoundWaveOutputTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playbackLevelsFollowTheVolume();

private:
    QTemporaryDir m_Dir;
    QString m_Output;
};

void SoundWaveOutputTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    m_Output = m_Dir.filePath("mixed.wav");
    // Mono 16-bit output at the sounds' own rate, without dither, so silence is exact zero.
    const QByteArray config = "[general]\n"
                              "drivers = wave\n"
                              "channels = mono\n"
                              "sample-type = int16\n"
                              "frequency = 22050\n"
                              "dither = false\n"
                              "[wave]\n"
                              "file = " +
                              QFile::encodeName(m_Output) + "\n";
    QVERIFY(test::SelectAudioDriver(m_Dir.filePath("alsoft.conf"), config, "wave"));
}

void SoundWaveOutputTest::playbackLevelsFollowTheVolume() {
    // The cue strike at full power, at power 50 ((50 - 100) x 20), at power 1, a cushion at
    // 26 dB, and a volume below the range, which plays 40 dB down.
    const int32_t volumes[] = {0, -1000, -1980, -2600, -6000};
    const double expectedDb[] = {0.0, -10.0, -19.8, -26.0, -40.0};
    {
        CSoundManager manager;
        QVERIFY(manager.Initialise());
        QVERIFY(manager.CreateDevice());
        uint32_t cue = 0;
        QVERIFY(manager.LoadSound(IDR_WAVE_CUE, cue));
        for (const int32_t volume : volumes) {
            QVERIFY(manager.PlayAtVolume(cue, volume));
            QTRY_VERIFY_WITH_TIMEOUT(!manager.Sound(cue)->IsSounding(), 10000);
            QTest::qWait(300); // a stretch of silence between the playbacks
        }
    } // closing the device completes the file

    QFile file(m_Output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    WaveFormat format;
    std::vector<uint8_t> bytes;
    QVERIFY(ReadWave(file.readAll(), format, bytes));
    QCOMPARE(format.bitsPerSample, uint16_t(16));
    QCOMPARE(format.samplesPerSec, 22050u);
    const std::vector<int16_t> samples = Samples16(bytes, format.channels);
    const std::vector<Burst> bursts = FindBursts(samples, 1000);
    QCOMPARE(bursts.size(), std::size(volumes));

    const size_t length = 21792; // the cue strike's samples
    for (size_t k = 0; k < bursts.size(); ++k) {
        // Each playback is the whole sound, played once: never cut short, never doubled.
        const size_t span = bursts[k].end - bursts[k].begin;
        QVERIFY2(span > length * 9 / 10 && span <= length + 64,
                 qPrintable(QStringLiteral("burst %1 spans %2 samples").arg(k).arg(span)));
        if (k == 0)
            continue; // the reference
        const double gain = RelativeGain(samples, bursts[0], bursts[k], length * 9 / 10);
        const double db = 20.0 * std::log10(gain);
        qInfo("volume %d: %.2f dB against full volume", volumes[k], db);
        QVERIFY2(std::fabs(db - expectedDb[k]) < 0.5,
                 qPrintable(QStringLiteral("volume %1 measured %2 dB").arg(volumes[k]).arg(db)));
    }
}

QTEST_GUILESS_MAIN(SoundWaveOutputTest)
#include "test_sound_wave_output.moc"
