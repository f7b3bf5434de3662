#include "CSoundManager.h"

#include <QFile>
#include <QLoggingCategory>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>

namespace quellin {

namespace {

// What the audio libraries print about the devices they try: off unless asked for
// (QT_LOGGING_RULES="quellin.sound.library.debug=true"). A failure that matters to the user
// reaches him as the "Sound initialization failed" box.
Q_LOGGING_CATEGORY(lcAudioLibrary, "quellin.sound.library", QtInfoMsg)

// ALSA's error handler, in place of its own, which prints to the terminal: on a machine
// without a sound card each device the audio library probes gives a dozen lines.
void LogAlsaMessage(const char* file, int line, const char* function, int error, const char* format,
                    ...) {
    if (!lcAudioLibrary().isDebugEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(lcAudioLibrary, "ALSA %s:%d (%s): %s (%d)", file, line, function, text, error);
}

// Once, before the first call into the audio library, which reads its settings then.
void QuietAudioLibraries() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The audio library's own messages, unless the user asked for some.
    if (!qEnvironmentVariableIsSet("ALSOFT_LOGLEVEL"))
        qputenv("ALSOFT_LOGLEVEL", "0");
    // The audio library loads ALSA itself, at run time; loading it here first gives the same
    // copy, whose handler is set before anything is probed. It stays loaded.
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (const auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(LogAlsaMessage);
}

// The mixing rate of the playback context; the game sounds are recorded at this rate, so
// nothing is resampled.
constexpr ALCint MIX_FREQUENCY = 22050;

} // namespace

CSoundManager::CSoundManager() {
    m_QuietTimer.setSingleShot(true);
    m_QuietTimer.setInterval(kQuietBeforePauseMs);
    m_QuietTimer.callOnTimeout([this] { PauseWhenQuiet(); });
}

CSoundManager::~CSoundManager() {
    RemoveAll();
    CloseDevice();
}

bool CSoundManager::Initialise() {
    if (m_Device != nullptr)
        return true;
    QuietAudioLibraries();
    m_Device = alcOpenDevice(nullptr);
    return m_Device != nullptr;
}

bool CSoundManager::CreateDevice() {
    if (m_Device == nullptr)
        return false;
    if (m_Context != nullptr)
        return true;
    const ALCint attributes[] = {ALC_FREQUENCY, MIX_FREQUENCY, 0};
    m_Context = alcCreateContext(m_Device, attributes);
    if (m_Context == nullptr || alcMakeContextCurrent(m_Context) != ALC_TRUE) {
        CloseDevice();
        return false;
    }
    alDistanceModel(AL_NONE);
    if (alcIsExtensionPresent(m_Device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        m_PauseDevice = reinterpret_cast<LPALCDEVICEPAUSESOFT>(
            alcGetProcAddress(m_Device, "alcDevicePauseSOFT"));
        m_ResumeDevice = reinterpret_cast<LPALCDEVICERESUMESOFT>(
            alcGetProcAddress(m_Device, "alcDeviceResumeSOFT"));
    }
    m_QuietTimer.start();
    return true;
}

void CSoundManager::PauseWhenQuiet() {
    if (m_Device == nullptr || m_Paused || !m_PauseDevice || !m_ResumeDevice)
        return;
    for (const auto& [id, sound] : m_Sounds) {
        if (sound->IsSounding()) {
            m_QuietTimer.start();
            return;
        }
    }
    m_PauseDevice(m_Device);
    m_Paused = true;
}

void CSoundManager::CloseDevice() {
    m_QuietTimer.stop();
    m_Paused = false;
    m_PauseDevice = nullptr;
    m_ResumeDevice = nullptr;
    if (m_Context != nullptr) {
        if (alcGetCurrentContext() == m_Context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_Context);
        m_Context = nullptr;
    }
    if (m_Device != nullptr) {
        alcCloseDevice(m_Device);
        m_Device = nullptr;
    }
}

bool CSoundManager::LoadSound(int32_t resourceId, uint32_t& id) {
    QFile resource(WaveResourcePath(resourceId));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    return LoadSoundImage(resource.readAll(), id);
}

bool CSoundManager::LoadSoundImage(const QByteArray& image, uint32_t& id) {
    if (m_Context == nullptr)
        return false;
    WaveFormat format;
    std::vector<uint8_t> data;
    if (!ReadWave(image, format, data))
        return false;
    auto sound = std::make_unique<CSoundData>(std::move(format), std::move(data));
    if (!sound->CreateBuffer())
        return false;
    id = static_cast<uint32_t>(m_NextId++);
    m_Sounds[id] = std::move(sound);
    return true;
}

CSoundData* CSoundManager::Find(uint32_t id) const {
    const auto it = m_Sounds.find(id);
    return it == m_Sounds.end() ? nullptr : it->second.get();
}

const CSoundData* CSoundManager::Sound(uint32_t id) const {
    return Find(id);
}

bool CSoundManager::Play(uint32_t id) {
    CSoundData* sound = Find(id);
    if (sound == nullptr)
        return false;
    if (m_Paused) {
        m_ResumeDevice(m_Device);
        m_Paused = false;
    }
    m_QuietTimer.start();
    return sound->Play();
}

bool CSoundManager::SetVolume(uint32_t id, int32_t volume) {
    CSoundData* sound = Find(id);
    return sound != nullptr && sound->SetVolume(volume);
}

bool CSoundManager::PlayAtVolume(uint32_t id, int32_t volume) {
    return SetVolume(id, volume) && Play(id);
}

void CSoundManager::StopAll() {
    for (auto& [id, sound] : m_Sounds) {
        if (sound->IsReady() && sound->IsMarkedPlaying())
            sound->Stop();
    }
}

void CSoundManager::RemoveAll() {
    StopAll();
    m_Sounds.clear();
    m_NextId = 0;
}

} // namespace quellin
