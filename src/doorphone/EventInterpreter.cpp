#include "doorphone/EventInterpreter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace doorphone {

namespace {

bool contains(std::string_view chunk, std::string_view what) {
    return chunk.find(what) != std::string_view::npos;
}

// Hands effects to the panel; each call says whether the panel applied it.
class Emitter {
public:
    explicit Emitter(const EffectSink& apply) : apply_(apply) {}

    [[nodiscard]] bool operator()(EventEffect effect) const { return apply_(effect); }
    [[nodiscard]] bool picture(Button button, const char* file) const {
        return (*this)(EventEffect{EventEffect::Kind::SetPicture, button, file});
    }
    [[nodiscard]] bool simple(EventEffect::Kind kind) const {
        return (*this)(EventEffect{kind, Button{}, {}});
    }
    [[nodiscard]] bool log(std::string line) const {
        return (*this)(EventEffect{EventEffect::Kind::Log, Button{}, std::move(line)});
    }
    // The error line of a parser: whether it was applied changes nothing more.
    void errorLine(std::string line) const {
        static_cast<void>(apply_(EventEffect{EventEffect::Kind::Log, Button{}, std::move(line)}));
    }

private:
    const EffectSink& apply_;
};

// A decimal integer: an optional sign and digits, nothing else, within 32 bits.
std::optional<std::int32_t> parseDecimal(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The steps of the settings parser, in order; false at the first one that
// fails (a step the panel could not apply, or a value that is no number).
bool settingsSteps(std::string_view chunk, DoorState& state, const Emitter& emit) {
    using K = EventEffect::Kind;
    if (!emit.log("EVENTS: some settings apply.")) return false;
    if (contains(chunk, R"(SENSOR1_ENABLE="1")")) {
        state.sensor1Enabled = true;
        if (!emit.picture(Button::Lock1, "button_dvere1_otevrene_pasivni.png")) return false;
    }
    if (contains(chunk, R"(SENSOR2_ENABLE="1")")) {
        state.sensor2Enabled = true;
        if (!emit.picture(Button::Lock2, "button_dvere2_otevrene_pasivni.png")) return false;
    }
    if (auto name = readValue(chunk, "NET_HOSTNAME=")) {
        if (!emit(EventEffect{K::SetCaption, Button{}, std::move(*name)})) return false;
    }
    if (auto number = readValue(chunk, "SIP_ACCOUNT_NAME=")) {
        if (number->size() > static_cast<size_t>(kMaxSipNumber)) number->resize(kMaxSipNumber);
        if (!emit(EventEffect{K::SetSipNumber, Button{}, std::move(*number)})) return false;
    }
    if (auto text = readValue(chunk, "TIME_BEFORE_CALL=")) {
        const auto seconds = parseDecimal(*text);
        if (!seconds) return false;
        // The device's number becomes a timer interval in milliseconds.
        const int clamped = std::clamp<std::int32_t>(*seconds, 0, kMaxRingTimeSeconds);
        if (!emit(EventEffect{K::SetRingTime, Button{}, {}, clamped})) return false;
    }
    return true;
}

// The steps of the event parser, in order; false at the first one the panel could not apply.
bool eventSteps(std::string_view chunk, DoorState& state, const Emitter& emit, const std::string& dialTone) {
    using K = EventEffect::Kind;
    if (!emit.log("EVENTS: some event arrived.")) return false;
    // Door contacts, only where the device has them configured.
    if (contains(chunk, R"(MESSAGE="1D1")") && state.sensor1Enabled) {
        if (!emit.picture(Button::Lock1, "button_dvere1_otevrene_pasivni.png")) return false;
        state.door1Open = true;
    }
    if (contains(chunk, R"(MESSAGE="1D0")") && state.sensor1Enabled) {
        if (!emit.picture(Button::Lock1, "button_zamek1_maly.png")) return false;
        state.door1Open = false;
    }
    if (contains(chunk, R"(MESSAGE="2D1")") && state.sensor2Enabled) {
        if (!emit.picture(Button::Lock2, "button_dvere2_otevrene_pasivni.png")) return false;
        state.door2Open = true;
    }
    if (contains(chunk, R"(MESSAGE="2D0")") && state.sensor2Enabled) {
        if (!emit.picture(Button::Lock2, "button_zamek2_maly.png")) return false;
        state.door2Open = false;
    }
    // Lock relays; an open door keeps its picture until it is closed.
    if (contains(chunk, R"(MESSAGE="1S1")") && !state.door1Open) {
        if (!emit.picture(Button::Lock1, "button_zamek1_maly_otevreny.png")) return false;
        if (!emit(EventEffect{K::PlaySound, Button{}, dialTone})) return false;
    }
    if (contains(chunk, R"(MESSAGE="1S0")") && !state.door1Open) {
        if (!emit.picture(Button::Lock1, "button_zamek1_maly.png")) return false;
    }
    if (contains(chunk, R"(MESSAGE="2S1")") && !state.door2Open) {
        if (!emit.picture(Button::Lock2, "button_zamek2_maly_otevreny.png")) return false;
        if (!emit(EventEffect{K::PlaySound, Button{}, dialTone})) return false;
    }
    if (contains(chunk, R"(MESSAGE="2S0")") && !state.door2Open) {
        if (!emit.picture(Button::Lock2, "button_zamek2_maly.png")) return false;
    }
    // Calls.
    const bool call = contains(chunk, R"(EVENT="CALL")");
    if (call && contains(chunk, R"(CALL="O")")) {
        if (!emit.picture(Button::DoorPhone, "button_Q7M_male_zvoni.png")) return false;
        if (!emit.simple(K::PopUp)) return false;
    }
    if (call && contains(chunk, R"(CALL="I")")) {
        if (!emit.picture(Button::DoorPhone, "button_Q7M_male_zvoni.png")) return false;
        if (!emit.picture(Button::IncomingCall, "button_telefon_maly_zvoni_odchozi_hovor.png")) return false;
        if (!emit.simple(K::StopSound)) return false;
        if (!emit.simple(K::Snapshot)) return false;
        if (!emit.simple(K::StartRecording)) return false;
    }
    if (call && contains(chunk, R"(CALL="")")) {
        if (!emit.simple(K::StopSound)) return false;
        if (!emit.picture(Button::DoorPhone, "button_Q7M_male.png")) return false;
        if (!emit.picture(Button::IncomingCall, "button_telefon_maly.png")) return false;
        if (!emit.simple(K::PopDown)) return false;
        if (!emit.simple(K::StopRecording)) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> readValue(std::string_view chunk, std::string_view key) {
    const auto at = chunk.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    // The value starts after "=" and the opening double quote.
    const size_t start = at + key.size() + 1;
    if (start >= chunk.size()) return std::string();
    const std::string_view rest = chunk.substr(start);
    const std::string_view window = rest.substr(0, 40);
    if (const auto cr = window.find('\r'); cr != std::string_view::npos) {
        // The closing double quote stands right before the CR.
        return std::string(window.substr(0, cr == 0 ? 0 : cr - 1));
    }
    // A long value, or a line that ends without CR: up to the closing quote.
    auto end = rest.find('"');
    if (end == std::string_view::npos) end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) end = rest.size();
    return std::string(rest.substr(0, end));
}

bool parseSettings(std::string_view chunk, DoorState& state, const EffectSink& apply) {
    const Emitter emit(apply);
    if (settingsSteps(chunk, state, emit)) return true;
    emit.errorLine("error 6468: TGuardPanel.EventsParseSettings mess: " + std::string(chunk));
    return false;
}

bool parseEvent(std::string_view chunk, DoorState& state, const EffectSink& apply,
                std::string_view soundPrefix) {
    const Emitter emit(apply);
    if (eventSteps(chunk, state, emit, std::string(soundPrefix) + "dialtone.wav")) return true;
    emit.errorLine("error 6464: TGuardPanel.EventsParseEvent mess: " + std::string(chunk));
    return false;
}

bool interpretChunk(std::string_view chunk, DoorState& state, const EffectSink& apply,
                    std::string_view soundPrefix) {
    const Emitter emit(apply);
    if (!emit.log("EVENTS: " + std::string(chunk))) {
        emit.errorLine("error 55313: TGuardPanel.EventsMessage");
        return false;
    }
    // Three independent tests: one chunk may run several parsers, and one
    // that fails leaves the next to run.
    bool ok = true;
    if (contains(chunk, "[setting]")) ok = parseSettings(chunk, state, apply) && ok;
    if (contains(chunk, "[event]")) ok = parseEvent(chunk, state, apply, soundPrefix) && ok;
    if (contains(chunk, "[evstat]")) ok = parseEvent(chunk, state, apply, soundPrefix) && ok;
    return ok;
}

std::vector<EventEffect> interpretChunk(std::string_view chunk, DoorState& state,
                                        std::string_view soundPrefix) {
    std::vector<EventEffect> effects;
    interpretChunk(
        chunk, state,
        [&effects](const EventEffect& e) {
            effects.push_back(e);
            return true;
        },
        soundPrefix);
    return effects;
}

} // namespace doorphone
