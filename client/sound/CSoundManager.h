#pragma once
// The sound manager: opens the default audio device, loads WAVE resources into one buffer
// and one source each and plays them by identifier at a volume the caller sets.
// All calls come from the user-interface thread.
//
// Typical use (the main frame):
//   CSoundManager mgr;
//   if (mgr.Initialise() && mgr.CreateDevice()) { uint32_t id; mgr.LoadSound(IDR_WAVE_CUE, id); }
//   mgr.PlayAtVolume(id, (power - 100) * 20);

#include "CSoundData.h"
#include "SoundResources.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>

namespace quellin {

class CSoundManager {
public:
    CSoundManager();
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Opens the default audio device. False when there is none.
    bool Initialise();
    // Creates the playback context on the device (stereo, 22,050 Hz, 16 bits where the
    // device allows it) and makes it current. On failure the device is closed again.
    bool CreateDevice();
    bool HasDevice() const { return m_Context != nullptr; }
    // The mixer wakes many times a second even in silence, so once nothing has sounded for
    // kQuietBeforePauseMs the device is paused where the audio library allows it; the next
    // sound resumes it. Needs the caller's event loop.
    static constexpr int kQuietBeforePauseMs = 2000;
    void SetQuietBeforePause(int ms) { m_QuietTimer.setInterval(ms); }
    bool IsPaused() const { return m_Paused; }

    // Loads the WAVE resource resourceId (see SoundResources.h) and gives it the next
    // identifier (0, 1, 2, ... in load order). On failure nothing is added.
    bool LoadSound(int32_t resourceId, uint32_t& id);
    // The same from any WAVE image in memory.
    bool LoadSoundImage(const QByteArray& image, uint32_t& id);

    // Plays the sound once from its start, restarting it if it is still sounding. False for
    // an identifier that was never loaded.
    bool Play(uint32_t id);
    // Volume in hundredths of a dB, clamped to -4000..0. False for an unknown identifier.
    bool SetVolume(uint32_t id, int32_t volume);
    // SetVolume then Play; true when the sound started.
    bool PlayAtVolume(uint32_t id, int32_t volume);

    void StopAll();
    // Stops and frees every sound; identifiers start again at 0.
    void RemoveAll();

    // nullptr for an unknown identifier.
    const CSoundData* Sound(uint32_t id) const;
    std::size_t SoundCount() const { return m_Sounds.size(); }

private:
    CSoundData* Find(uint32_t id) const;
    void CloseDevice();
    void PauseWhenQuiet();

    LPALCDEVICEPAUSESOFT m_PauseDevice = nullptr; // null: the device cannot be paused
    LPALCDEVICERESUMESOFT m_ResumeDevice = nullptr;
    bool m_Paused = false;
    QTimer m_QuietTimer;

    std::map<uint32_t, std::unique_ptr<CSoundData>> m_Sounds;
    int32_t m_NextId = 0;
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
};

} // namespace quellin
