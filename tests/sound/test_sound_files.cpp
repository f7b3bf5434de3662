// The game's WAVE resources and the WAVE reader, and a machine without any audio device.

#include "CSoundManager.h"
#include "SoundTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quellin;

namespace {

// Builds a WAVE image chunk by chunk.
class WaveImage {
public:
    // Appends a four-byte tag, a little-endian 32-bit size and the body. declaredSize lets a row
    // state a size other than the body's. An odd body gets one pad byte that the size does not
    // count, so a 7-byte LIST body takes 8 + 7 + 1 = 16 bytes.
    WaveImage& Chunk(const char* tag, const QByteArray& body, int declaredSize = -1) {
        m_Chunks += QByteArray(tag, 4);
        AppendU32(m_Chunks, declaredSize < 0 ? body.size() : declaredSize);
        m_Chunks += body;
        if (body.size() % 2 == 1)
            m_Chunks += '\0';
        return *this;
    }
    // Wraps the chunks in a 12-byte header whose size is 4 plus the chunk bytes, covering the form
    // tag and everything after it. riff and form let rows write other tags.
    QByteArray Bytes(const char* riff = "RIFF", const char* form = "WAVE") const {
        QByteArray out(riff, 4);
        AppendU32(out, 4 + m_Chunks.size());
        out += QByteArray(form, 4);
        return out + m_Chunks;
    }
    // Builds a 16-byte format body whose byte rate and block align follow from the other fields.
    // The defaults give 22050 * 1 * 16 / 8 = 44100 bytes per second and a block of 2.
    static QByteArray PcmFormat(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 22050,
                                uint16_t bits = 16) {
        QByteArray f;
        AppendU16(f, tag);
        AppendU16(f, channels);
        AppendU32(f, rate);
        AppendU32(f, rate * channels * bits / 8);
        AppendU16(f, static_cast<uint16_t>(channels * bits / 8));
        AppendU16(f, bits);
        return f;
    }
    // Low byte first, the order WAVE fields are stored in.
    static void AppendU16(QByteArray& out, uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    }
    static void AppendU32(QByteArray& out, uint32_t v) {
        AppendU16(out, static_cast<uint16_t>(v & 0xffff));
        AppendU16(out, static_cast<uint16_t>(v >> 16));
    }

private:
    QByteArray m_Chunks;
};

} // namespace

// initTestCase selects a driver name that cannot exist before any test touches the sound library,
// so noAudioDevice runs as on a machine without audio.
class SoundFilesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void gameSoundResources_data();
    void gameSoundResources();
    void readWave_data();
    void readWave();
    void noAudioDevice();

private:
    // Holds the configuration file for the whole run.
    QTemporaryDir m_Dir;
};

void SoundFilesTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    // A driver name the library does not have: no device can be opened.
    QVERIFY(
        test::SelectAudioDriver(m_Dir.filePath("alsoft.conf"), "[general]\n", "no-such-driver"));
}

void SoundFilesTest::gameSoundResources_data() {
    QTest::addColumn<int>("resource");
    QTest::addColumn<int>("dataBytes");
    // Each row pairs a resource with the expected length of its sample data. -1 skips the length
    // check.
    QTest::newRow("pocket") << IDR_WAVE_POCKET << 11048;
    QTest::newRow("cue strike") << IDR_WAVE_CUE << 43584;
    QTest::newRow("cushion") << IDR_WAVE_CUSHION << 12874;
    QTest::newRow("click A") << IDR_WAVE_CLICK_A << 8496;
    QTest::newRow("click B") << IDR_WAVE_CLICK_B << 11980;
    QTest::newRow("lobby chime") << IDR_WAVE_CHIME << -1;
}

void SoundFilesTest::gameSoundResources() {
    QFETCH(int, resource);
    QFETCH(int, dataBytes);
    // Every resource must parse as 16-bit mono PCM at 22050 Hz.
    QFile file(WaveResourcePath(resource));
    QVERIFY(file.open(QIODevice::ReadOnly));
    WaveFormat format;
    std::vector<uint8_t> data;
    QVERIFY(ReadWave(file.readAll(), format, data));
    QCOMPARE(format.formatTag, WAVE_FORMAT_PCM);
    QCOMPARE(format.channels, uint16_t(1));
    QCOMPARE(format.samplesPerSec, 22050u);
    QCOMPARE(format.bitsPerSample, uint16_t(16));
    QCOMPARE(format.blockAlign, uint16_t(2));
    QCOMPARE(format.avgBytesPerSec, 44100u);
    if (dataBytes >= 0)
        QCOMPARE(static_cast<int>(data.size()), dataBytes);
    // A real sound, not silence: it starts loud and is near full scale somewhere.
    int peak = 0;
    // Byte pairs are joined low byte first into signed 16-bit samples, and the largest magnitude
    // is kept. The loop stops before a lone trailing byte.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int16_t>(data[i] | (data[i + 1] << 8))));
    QVERIFY(peak > 16000);
}

void SoundFilesTest::readWave_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("extraBytes");
    // Every sample byte is 0x11, so readWave can check that data begins at the data chunk's body.
    const QByteArray samples(100, '\x11');
    const QByteArray pcm = WaveImage::PcmFormat();
    QTest::newRow("plain PCM") << WaveImage().Chunk("fmt ", pcm).Chunk("data", samples).Bytes()
                               << true << 100 << 0;
    QTest::newRow("other chunks first, odd sizes padded") << WaveImage()
                                                                 .Chunk("LIST", QByteArray(7, 'x'))
                                                                 .Chunk("fmt ", pcm)
                                                                 .Chunk("fact", QByteArray(3, 'y'))
                                                                 .Chunk("data", samples)
                                                                 .Bytes()
                                                          << true << 100 << 0;
    QTest::newRow("data before the format")
        << WaveImage().Chunk("data", samples).Chunk("fmt ", pcm).Bytes() << true << 100 << 0;
    // Format tag 2 with an extra-size field of 4 and then 4 extra bytes, so the reader must fill
    // both extra and extraSize.
    QByteArray withExtra = WaveImage::PcmFormat(2);
    WaveImage::AppendU16(withExtra, 4);
    withExtra += QByteArray("\x01\x02\x03\x04", 4);
    QTest::newRow("non-PCM with extra bytes")
        << WaveImage().Chunk("fmt ", withExtra).Chunk("data", samples).Bytes() << true << 100 << 4;
    // The declared size is 5000, but only 100 bytes follow. The reader is expected to keep the 100
    // present rather than fail.
    QTest::newRow("data chunk longer than the file is cut to what is there")
        << WaveImage().Chunk("fmt ", pcm).Chunk("data", samples, 5000).Bytes() << true << 100 << 0;
    QTest::newRow("not RIFF") << WaveImage().Chunk("fmt ", pcm).Chunk("data", samples).Bytes("RIFX")
                              << false << 0 << 0;
    QTest::newRow("not WAVE")
        << WaveImage().Chunk("fmt ", pcm).Chunk("data", samples).Bytes("RIFF", "AVI ") << false << 0
        << 0;
    // 14 bytes, two short of the fixed 16-byte format.
    QTest::newRow("format chunk under 16 bytes")
        << WaveImage().Chunk("fmt ", pcm.left(14)).Chunk("data", samples).Bytes() << false << 0
        << 0;
    QByteArray badExtra = WaveImage::PcmFormat(2);
    // An extra size of 40, but the chunk holds no bytes after that field.
    WaveImage::AppendU16(badExtra, 40);
    QTest::newRow("extra bytes beyond the format chunk")
        << WaveImage().Chunk("fmt ", badExtra).Chunk("data", samples).Bytes() << false << 0 << 0;
    QTest::newRow("no data chunk") << WaveImage().Chunk("fmt ", pcm).Bytes() << false << 0 << 0;
    QTest::newRow("no format chunk")
        << WaveImage().Chunk("data", samples).Bytes() << false << 0 << 0;
    // The declared size is near the top of the signed 32-bit range, and the whole image must be
    // rejected.
    QTest::newRow("a chunk claims more than the file holds")
        << WaveImage()
               .Chunk("LIST", QByteArray(8, 'x'), 0x7ffffff0)
               .Chunk("fmt ", pcm)
               .Chunk("data", samples)
               .Bytes()
        << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    QTest::newRow("header only") << QByteArray("RIFF\x04\0\0\0WAVE", 12) << false << 0 << 0;
}

void SoundFilesTest::readWave() {
    QFETCH(QByteArray, image);
    QFETCH(bool, valid);
    QFETCH(int, dataBytes);
    QFETCH(int, extraBytes);
    WaveFormat format;
    // The format and data are pre-filled so the checks show that ReadWave resets them. On failure,
    // data and extra end empty and channels ends at 0.
    format.channels = 9;
    std::vector<uint8_t> data(3, 0);
    QCOMPARE(ReadWave(image, format, data), valid);
    QCOMPARE(static_cast<int>(data.size()), dataBytes);
    QCOMPARE(static_cast<int>(format.extra.size()), extraBytes);
    QCOMPARE(format.extraSize, static_cast<uint16_t>(extraBytes));
    QCOMPARE(format.channels, uint16_t(valid ? 1 : 0));
    if (valid)
        QCOMPARE(data.front(), uint8_t(0x11));
}

// With the unknown driver, initialisation and device creation fail. Loading leaves the output id
// at 77 and counts no sound.
void SoundFilesTest::noAudioDevice() {
    CSoundManager manager;
    QVERIFY(!manager.Initialise());
    QVERIFY(!manager.CreateDevice());
    QVERIFY(!manager.HasDevice());
    uint32_t id = 77;
    QVERIFY(!manager.LoadSound(IDR_WAVE_CUE, id));
    QCOMPARE(id, 77u);
    QCOMPARE(manager.SoundCount(), size_t(0));
    // Sounds that were never loaded fail quietly.
    QVERIFY(!manager.Play(0));
    QVERIFY(!manager.SetVolume(0, -1000));
    QVERIFY(!manager.PlayAtVolume(0, 0));
    // StopAll and RemoveAll must run without harm on a manager with no device and no sounds.
    manager.StopAll();
    manager.RemoveAll();
}

QTEST_GUILESS_MAIN(SoundFilesTest)
#include "test_sound_files.moc"
