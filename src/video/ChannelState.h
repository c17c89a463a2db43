#pragma once
#include <string>

// What a channel to a door phone (reachability, events, video) reports: up or down.
enum class ChannelState { Down, Up };

// The state as the log lines have always written it.
inline const char* stateText(ChannelState s) {
    return s == ChannelState::Up ? "1" : "0";
}
