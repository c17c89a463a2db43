#pragma once
// What a door phone's event chunks mean for its panel. Pure: no Qt, no widget,
// so the fuzzer and the tests drive it with bare bytes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace doorphone {

// The panel fields the interpretation reads and sets.
struct DoorState {
    bool sensor1Enabled = false; // door contact 1 configured; never cleared again
    bool sensor2Enabled = false;
    bool door1Open = false;
    bool door2Open = false;

    bool operator==(const DoorState&) const = default;
};

enum class Button { DoorPhone, Camera, IncomingCall, Lock1, Lock2 };

// One thing the panel has to do, in the order it has to be done.
struct EventEffect {
    enum class Kind {
        SetPicture,   // button, text = picture file name
        SetCaption,   // text = the device's name for the panel's caption
        SetSipNumber, // text, at most 255 characters
        SetRingTime,  // value = seconds an incoming call rings, 0..3600
        PlaySound,    // text = file to play once
        StopSound,
        PopUp,
        PopDown,
        Snapshot,       // only when the panel saves snapshots
        StartRecording, // only when the panel records calls
        StopRecording,
        Log, // text = the line, without the panel's name
    } kind;
    Button button{};
    std::string text;
    int value = 0;

    bool operator==(const EventEffect&) const = default;
};

// Applies one effect on the panel. Returns false when it failed, e.g. a
// picture that cannot be loaded: the parser then stops for this chunk and
// logs its error line, and the state changes after that step are not made.
using EffectSink = std::function<bool(const EventEffect&)>;

inline constexpr int kMaxSipNumber = 255;
inline constexpr int kMaxRingTimeSeconds = 3600; // keeps the ring timer's interval in range

// The value of the first item with this key (the text up to and including
// "="), or nothing when the chunk does not contain the key. The value starts
// after the opening double quote and ends before the closing one, which is
// found as the character before the first CR within 40 characters; a line
// without that CR ends at the closing double quote (or the end of the line or
// chunk). Never reads past the chunk.
std::optional<std::string> readValue(std::string_view chunk, std::string_view key);

// The whole handling of one received chunk: logs it, then runs the settings
// parser and the event parser as its markers ask. Effects go to apply one by
// one; state is updated as the steps succeed. soundPrefix prefixes sound files.
// False when a step failed (its error line has gone to apply).
bool interpretChunk(std::string_view chunk, DoorState& state, const EffectSink& apply,
                    std::string_view soundPrefix = {});

// The same, collecting the effects on the assumption that every one succeeds.
std::vector<EventEffect> interpretChunk(std::string_view chunk, DoorState& state,
                                        std::string_view soundPrefix = {});

// The two parsers on their own, for a chunk already known to carry their
// marker. False when a step failed; the parser's error line has gone to apply.
bool parseSettings(std::string_view chunk, DoorState& state, const EffectSink& apply);
bool parseEvent(std::string_view chunk, DoorState& state, const EffectSink& apply,
                std::string_view soundPrefix = {});

} // namespace doorphone
