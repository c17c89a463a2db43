/*
 * Thin wrappers over the platform layer: a process name looked up by pid, sounds handed to the one
 * shared SoundPlayer, and bounds-checked bit operations on 16-bit words.
 */
#include "common/SystemUtils.h"

#include "platform/Processes.h"
#include "platform/Sound.h"

std::string processNameByPid(pid_t pid) {
    std::string name;
    // The scan never stops early: if two entries share the pid, the last one's name wins.
    for (const auto& e : platform::listProcesses())
        if (e.pid == pid) name = platform::displayName(e);
    return name;
}

void playWav(const std::string& path, bool loop) {
    platform::SoundPlayer::instance().playWav(path, loop);
}

void stopWav() {
    platform::SoundPlayer::instance().stop();
}

void playTone(int frequencyHz, int durationMs) {
    platform::SoundPlayer::instance().playTone(frequencyHz, durationMs);
}

// A bit outside 0..15 reads as clear, and setBit and clearBit return the value unchanged:
// setBit(1, 3) is 9, setBit(1, 16) is 1.
bool testBit(uint16_t value, int bit) {
    return bit >= 0 && bit < 16 && (value & (1u << bit)) != 0;
}

uint16_t clearBit(uint16_t value, int bit) {
    return (bit >= 0 && bit < 16) ? static_cast<uint16_t>(value & ~(1u << bit)) : value;
}

uint16_t setBit(uint16_t value, int bit) {
    return (bit >= 0 && bit < 16) ? static_cast<uint16_t>(value | (1u << bit)) : value;
}
