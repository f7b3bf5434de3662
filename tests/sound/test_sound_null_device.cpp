// The sound manager on the audio library's null driver: a device that plays in real time but
// writes nowhere. Loading, identifiers, volumes, restart on replay, stop and remove.

#include "CSoundManager.h"
#include "SoundTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quellin;

class SoundNullDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loadsTheGameSoundsInOrder();
    void volumeIsClampedToItsRange_data();
    void volumeIsClampedToItsRange();
    void replayRestartsFromTheStart();
    void stopAllAndRemoveAll();
    void quietDeviceIsPausedAndTheNextSoundResumesIt();
    void unknownIdentifiersFail();

private:
    QTemporaryDir m_Dir;
};

void SoundNullDeviceTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    QVERIFY(test::SelectAudioDriver(m_Dir.filePath("alsoft.conf"), "[general]\n", "null"));
}

void SoundNullDeviceTest::loadsTheGameSoundsInOrder() {
    CSoundManager manager;
    QVERIFY(manager.Initialise());
    QVERIFY(manager.CreateDevice());
    const int32_t order[] = {IDR_WAVE_POCKET,  IDR_WAVE_CUE,     IDR_WAVE_CUSHION,
                             IDR_WAVE_CLICK_A, IDR_WAVE_CLICK_B, IDR_WAVE_CHIME};
    uint32_t expectedId = 0;
    for (const int32_t resource : order) {
        QFile file(WaveResourcePath(resource));
        QVERIFY(file.open(QIODevice::ReadOnly));
        WaveFormat format;
        std::vector<uint8_t> data;
        QVERIFY(ReadWave(file.readAll(), format, data));

        uint32_t id = 999;
        QVERIFY(manager.LoadSound(resource, id));
        QCOMPARE(id, expectedId++);
        const CSoundData* sound = manager.Sound(id);
        QVERIFY(sound != nullptr);
        QVERIFY(sound->IsReady());
        QCOMPARE(sound->DataSize(), static_cast<uint32_t>(data.size()));
        QCOMPARE(sound->Volume(), CSoundData::MAX_VOLUME);
        QVERIFY(!sound->IsSounding());
    }
    QCOMPARE(manager.SoundCount(), std::size(order));
    // Something that is not a WAVE resource adds nothing and uses up no identifier.
    uint32_t id = 999;
    QVERIFY(!manager.LoadSound(12345, id));
    QVERIFY(!manager.LoadSoundImage(QByteArray("RIFF....WAVE"), id));
    QCOMPARE(id, 999u);
    uint32_t next = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CUE, next));
    QCOMPARE(next, static_cast<uint32_t>(std::size(order)));
}

void SoundNullDeviceTest::volumeIsClampedToItsRange_data() {
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("applied");
    QTest::addColumn<double>("gain");
    QTest::newRow("full") << 0 << 0 << 1.0;
    QTest::newRow("power 50 cue strike, 10 dB down") << -1000 << -1000 << 0.316228;
    QTest::newRow("26 dB down") << -2600 << -2600 << 0.050119;
    QTest::newRow("40 dB down") << -4000 << -4000 << 0.01;
    QTest::newRow("below the range") << -9000 << -4000 << 0.01;
    QTest::newRow("above the range") << 500 << 0 << 1.0;
}

void SoundNullDeviceTest::volumeIsClampedToItsRange() {
    QFETCH(int, volume);
    QFETCH(int, applied);
    QFETCH(double, gain);
    CSoundManager manager;
    QVERIFY(manager.Initialise() && manager.CreateDevice());
    uint32_t id = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CLICK_A, id));
    QVERIFY(manager.SetVolume(id, volume));
    QCOMPARE(manager.Sound(id)->Volume(), applied);
    QVERIFY(qAbs(GainForVolume(applied) - gain) < 1e-5);
}

void SoundNullDeviceTest::replayRestartsFromTheStart() {
    CSoundManager manager;
    QVERIFY(manager.Initialise() && manager.CreateDevice());
    uint32_t id = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CUE, id));
    const CSoundData* sound = manager.Sound(id);
    QVERIFY(manager.PlayAtVolume(id, -1000));
    QVERIFY(sound->IsMarkedPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(sound->PlayPosition() > 6000, 10000);
    QVERIFY(sound->IsSounding());
    const int32_t before = sound->PlayPosition();

    QVERIFY(manager.Play(id));
    const int32_t after = sound->PlayPosition();
    QVERIFY2(after < before / 2, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    QVERIFY(sound->IsSounding());
    // Left alone it plays out once and stops.
    QTRY_VERIFY_WITH_TIMEOUT(!sound->IsSounding(), 10000);
    // A sound that has finished plays again from its start.
    QVERIFY(manager.Play(id));
    QVERIFY(sound->IsSounding());
    QVERIFY(sound->PlayPosition() < before / 2);
}

void SoundNullDeviceTest::stopAllAndRemoveAll() {
    CSoundManager manager;
    QVERIFY(manager.Initialise() && manager.CreateDevice());
    uint32_t cue = 0, pocket = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CUE, cue));
    QVERIFY(manager.LoadSound(IDR_WAVE_POCKET, pocket));
    QVERIFY(manager.Play(cue));
    QVERIFY(manager.Play(pocket));
    manager.StopAll();
    QVERIFY(!manager.Sound(cue)->IsSounding());
    QVERIFY(!manager.Sound(cue)->IsMarkedPlaying());
    QVERIFY(!manager.Sound(pocket)->IsMarkedPlaying());

    QVERIFY(manager.Play(cue));
    manager.RemoveAll();
    QCOMPARE(manager.SoundCount(), size_t(0));
    QVERIFY(!manager.Play(cue));
    uint32_t id = 99;
    QVERIFY(manager.LoadSound(IDR_WAVE_CLICK_B, id));
    QCOMPARE(id, 0u); // identifiers start again
    QVERIFY(manager.Play(id));
    // The manager is destroyed with a sound playing.
}

// Silence costs the mixer nothing: once no sound has played for a while the device pauses, and
// a sound played then resumes it and is heard from its start. A sound still playing holds the
// device awake however long it lasts.
void SoundNullDeviceTest::quietDeviceIsPausedAndTheNextSoundResumesIt() {
    CSoundManager manager;
    QVERIFY(manager.Initialise() && manager.CreateDevice());
    uint32_t id = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CUE, id));
    QVERIFY(!manager.IsPaused());
    QTRY_VERIFY_WITH_TIMEOUT(manager.IsPaused(), 3 * CSoundManager::kQuietBeforePauseMs);
    // Shorter than the sound, so the quiet check comes round while it plays.
    manager.SetQuietBeforePause(20);
    QVERIFY(manager.Play(id));
    QVERIFY(!manager.IsPaused());
    const CSoundData* sound = manager.Sound(id);
    QTRY_VERIFY_WITH_TIMEOUT(sound->PlayPosition() > 4000, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!sound->IsSounding() || manager.IsPaused(), 10000);
    QVERIFY(!sound->IsSounding());
    QTRY_VERIFY_WITH_TIMEOUT(manager.IsPaused(), 1000);
}

void SoundNullDeviceTest::unknownIdentifiersFail() {
    CSoundManager manager;
    QVERIFY(manager.Initialise() && manager.CreateDevice());
    uint32_t id = 0;
    QVERIFY(manager.LoadSound(IDR_WAVE_CUSHION, id));
    QVERIFY(manager.Sound(id + 1) == nullptr);
    QVERIFY(!manager.Play(id + 1));
    QVERIFY(!manager.SetVolume(id + 1, 0));
    QVERIFY(!manager.PlayAtVolume(id + 1, 0));
    QVERIFY(manager.PlayAtVolume(id, -300));
}

QTEST_GUILESS_MAIN(SoundNullDeviceTest)
#include "test_sound_null_device.moc"
