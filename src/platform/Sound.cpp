/*
 * Plays one sound at a time through an SDL audio device that is opened anew for each sound.
 * playWav and playTone build a byte buffer and hand it to startLocked, which closes the previous
 * device, opens one whose callback pulls from samples_, and unpauses it. The public methods take
 * mutex_ and then call the *Locked helpers, which expect it to be held. samples_ is replaced only
 * while no device is open, so the audio thread reads samples_ and position_ without the mutex.
 */
#include "platform/Sound.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <cstring>

namespace platform {

SoundPlayer& SoundPlayer::instance() {
    static SoundPlayer* player = new SoundPlayer(); // never destroyed: the audio thread may outlive statics
    return *player;
}

void SoundPlayer::callback(void* self, uint8_t* stream, int len) {
    // Runs on SDL's audio thread with the device lock held; the owner changes
    // samples_ only after closing the device, so no further lock is needed.
    auto* p = static_cast<SoundPlayer*>(self);
    size_t want = static_cast<size_t>(len);
    size_t done = 0;
    while (done < want) {
        // A looping sound starts over at the end. The empty check keeps a loop over no samples
        // from spinning forever.
        if (p->position_ >= p->samples_.size()) {
            if (!p->loop_ || p->samples_.empty()) break;
            p->position_ = 0;
        }
        size_t n = std::min(want - done, p->samples_.size() - p->position_);
        std::memcpy(stream + done, p->samples_.data() + p->position_, n);
        p->position_ += n;
        done += n;
    }
    // After a one-shot sound ends, the device keeps running, fed with silence, until the next
    // sound or stop closes it.
    if (done < want) std::memset(stream + done, p->silence_, want - done);
}

void SoundPlayer::closeLocked() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for a running callback
        device_ = 0;
    }
    // The buffer is cleared only after the device is closed, so the callback never sees it change.
    samples_.clear();
    position_ = 0;
}

bool SoundPlayer::initLocked() {
    // Tried once: a machine whose audio cannot start does not retry on every sound.
    if (sdlReady_) return true;
    if (sdlFailed_) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        sdlFailed_ = true;
        return false;
    }
    sdlReady_ = true;
    return true;
}

bool SoundPlayer::startLocked(std::vector<uint8_t> samples, int freq, uint16_t format, uint8_t channels,
                              bool loop) {
    closeLocked();
    if (!initLocked()) return false;
    // The previous sound was already closed above, so a failed init or an empty buffer also leaves
    // silence.
    if (samples.empty()) return false;
    samples_ = std::move(samples);
    loop_ = loop;
    position_ = 0;
    SDL_AudioSpec want{};
    want.freq = freq;
    want.format = format;
    want.channels = channels;
    // 1024 frames for each callback.
    want.samples = 1024;
    want.callback = &SoundPlayer::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        samples_.clear();
        return false;
    }
    // The filler byte comes from the device as opened, because silence is not zero in every sample
    // format.
    silence_ = have.silence;
    // Devices open paused, so playback starts only here.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SoundPlayer::deviceAvailable() {
    std::lock_guard lock(mutex_);
    // A device already open for a sound proves that one can be opened.
    if (device_ != 0) return true;
    if (!initLocked()) return false;
    SDL_AudioSpec want{};
    want.freq = 8000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr; // queued audio; nothing is ever queued
    SDL_AudioSpec have{};
    // The probe is never unpaused and is closed at once, so it plays nothing.
    const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (probe == 0) return false;
    SDL_CloseAudioDevice(probe);
    return true;
}

bool SoundPlayer::playWav(const std::string& path, bool loop) {
    std::lock_guard lock(mutex_);
    closeLocked();
    if (!initLocked()) return false;
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    // A missing or unreadable file returns false; the previous sound is already closed, so the
    // result is silence.
    if (!SDL_LoadWAV(path.c_str(), &spec, &buf, &len)) return false;
    // The data is copied so SDL's buffer can be freed at once and samples_ owns the samples.
    std::vector<uint8_t> samples(buf, buf + len);
    SDL_FreeWAV(buf);
    return startLocked(std::move(samples), spec.freq, spec.format, spec.channels, loop);
}

bool SoundPlayer::playTone(int frequencyHz, int durationMs) {
    constexpr int rate = 22050;
    // Frames at 22050 Hz: 500 ms gives 11025 frames of two bytes each (16-bit mono). A negative
    // duration gives no frames, and startLocked refuses the empty buffer.
    const size_t count = static_cast<size_t>(rate) * static_cast<size_t>(std::max(durationMs, 0)) / 1000;
    std::vector<uint8_t> samples(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // A peak of 12000 out of 32767 keeps the tone at about a third of full scale.
        double v = std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / rate) * 12000.0;
        auto s = static_cast<int16_t>(v);
        std::memcpy(&samples[i * 2], &s, 2);
    }
    // The buffer is built before the lock is taken, so a long tone does not hold up other callers.
    std::lock_guard lock(mutex_);
    return startLocked(std::move(samples), rate, AUDIO_S16LSB, 1, false);
}

void SoundPlayer::stop() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void SoundPlayer::shutdown() {
    std::lock_guard lock(mutex_);
    closeLocked();
    // The audio subsystem is quit only if this player started it. sdlFailed_ is left as it is, so
    // an audio start that failed is not tried again.
    if (sdlReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlReady_ = false;
}

} // namespace platform
