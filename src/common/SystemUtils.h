#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

// Free-standing operations shared by the panels, the SIP controller and the
// main window. None of them keeps state between calls; all are thread-safe.

// The name of the process with this id; empty when there is none.
std::string processNameByPid(pid_t pid);

// Plays a WAV once or in a loop; one sound at a time, a bad file is silence.
void playWav(const std::string& path, bool loop);
void stopWav();
// A sine tone (the desk's "beep").
void playTone(int frequencyHz, int durationMs);

bool testBit(uint16_t value, int bit);
uint16_t clearBit(uint16_t value, int bit);
uint16_t setBit(uint16_t value, int bit);
