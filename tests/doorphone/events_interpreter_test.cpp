// What a chunk from the events channel does to a panel: which parsers run,
// which pictures, sounds and hooks follow, in which order, and how a failing
// step ends its parser.
#include "doorphone/EventInterpreter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using doorphone::Button;
using doorphone::DoorState;
using doorphone::EventEffect;
using doorphone::interpretChunk;
using doorphone::readValue;

namespace {

using namespace std::string_literals;
using Kind = EventEffect::Kind;

// Gives the button part of a SetPicture line. IncomingCall prints as Call, and any value outside
// the listed enumerators prints ?.
const char* buttonName(Button b) {
    switch (b) {
    case Button::DoorPhone:
        return "DoorPhone";
    case Button::Camera:
        return "Camera";
    case Button::IncomingCall:
        return "Call";
    case Button::Lock1:
        return "Lock1";
    case Button::Lock2:
        return "Lock2";
    }
    return "?";
}

// One effect as a short line, so that expectations read like the panel's script.
std::string show(const EventEffect& e) {
    // Each kind maps to one fixed shape, so whole effect lists compare as strings. SetPicture
    // joins button and text, SetRingTime shows its number, and kinds without text show a fixed
    // word.
    switch (e.kind) {
    case Kind::SetPicture:
        return std::string(buttonName(e.button)) + "=" + e.text;
    case Kind::SetCaption:
        return "caption=" + e.text;
    case Kind::SetSipNumber:
        return "sip=" + e.text;
    case Kind::SetRingTime:
        return "time=" + std::to_string(e.value);
    case Kind::PlaySound:
        return "play=" + e.text;
    case Kind::StopSound:
        return "stop-sound";
    case Kind::PopUp:
        return "popup";
    case Kind::PopDown:
        return "popdown";
    case Kind::Snapshot:
        return "snapshot";
    case Kind::StartRecording:
        return "avi-start";
    case Kind::StopRecording:
        return "avi-stop";
    case Kind::Log:
        return "log:" + e.text;
    }
    return "?";
}

// Everything after the first line, which always logs the whole chunk.
std::vector<std::string> showAfterChunkLog(const std::vector<EventEffect>& effects) {
    // Starts at index 1, dropping the chunk log that ChunkTable checks on its own. An effect list
    // of zero or one entries gives an empty vector.
    std::vector<std::string> out;
    for (size_t i = 1; i < effects.size(); ++i)
        out.push_back(show(effects[i]));
    return out;
}

// These log lines open each settings or event parser run in the expected lists; they come before
// any item's effects.
const std::string kSettings = "log:EVENTS: some settings apply.";
const std::string kEvent = "log:EVENTS: some event arrived.";
// Expected after each relay opening that acts. DialToneGetsThePathPrefix shows that a path prefix
// can be put in front of it.
const std::string kDialTone = "play=dialtone.wav";
// The effects, in order, that the table expects for CALL="I".
const std::string kCallIn[] = {"DoorPhone=button_Q7M_male_zvoni.png",
                               "Call=button_telefon_maly_zvoni_odchozi_hovor.png", "stop-sound", "snapshot",
                               "avi-start"};
// The order expected for an empty CALL value. The failing-picture test relies on popdown and
// avi-stop coming after the Call picture.
const std::string kCallEnd[] = {"stop-sound", "DoorPhone=button_Q7M_male.png", "Call=button_telefon_maly.png",
                                "popdown", "avi-stop"};

// Fields not named here keep their defaults, so rows can compare whole states. By default both
// doors are closed.
DoorState withSensors(bool s1, bool s2, bool d1 = false, bool d2 = false) {
    DoorState s;
    s.sensor1Enabled = s1;
    s.sensor2Enabled = s2;
    s.door1Open = d1;
    s.door2Open = d2;
    return s;
}

// Joins the parts in the given order and keeps duplicates, so a parser run that repeats can be
// written as the same block twice.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<std::string> callIn() {
    return {std::begin(kCallIn), std::end(kCallIn)};
}
std::vector<std::string> callEnd() {
    return {std::begin(kCallEnd), std::end(kCallEnd)};
}

// One table row. A copy of before is passed to interpretChunk and must then equal after. effects
// leaves out the chunk log at index 0.
struct ChunkCase {
    const char* name;
    DoorState before;
    std::string chunk;
    std::vector<std::string> effects; // after the chunk's own log line
    DoorState after;
};

// The header "[setting]\r\n" is 11 bytes. Filler bytes 0x80 plus size mod 100 (0x8B up to 0xE3,
// never ASCII) are added until the size reaches 49977. The 21-byte item brings it to 49998, and
// resize pads three newlines to reach exactly 50001.
std::string bigChunk() {
    // A full receive buffer: the marker, binary filler and an item at its end.
    std::string chunk = "[setting]\r\n";
    while (chunk.size() < 50001 - 24)
        chunk += static_cast<char>(0x80 + chunk.size() % 100);
    chunk += "NET_HOSTNAME=\"Gate\"\r\n";
    chunk.resize(50001, '\n');
    return chunk;
}

std::vector<ChunkCase> chunkCases() {
    // 300 digits, so a row can show the SIP number cut down to its first 255.
    const std::string longNumber(300, '7');
    // An empty effects list means only the chunk itself is logged, as in the first row, which has
    // no marker.
    return {
        {"no marker: only the chunk is logged", {}, "HTTP/1.1 200 OK\r\nMESSAGE=\"1S1\"\r\n", {}, {}},
        {"markers and items are case sensitive",
         {},
         "[EVENT]\r\n[Setting]\r\n[event]\r\nmessage=\"1s1\"\r\nEVENT=\"call\"\r\nCALL=\"O\"\r\n",
         {kEvent},
         {}},
        {"setting then event: the sensor enabled first makes the door contact count",
         {},
         "[event]\r\nMESSAGE=\"1D1\"\r\n[setting]\r\nSENSOR1_ENABLE=\"1\"\r\n",
         {kSettings, "Lock1=button_dvere1_otevrene_pasivni.png", kEvent,
          "Lock1=button_dvere1_otevrene_pasivni.png"},
         withSensors(true, false, true)},
        {"settings: every item in order",
         {},
         "[setting]\r\nSENSOR2_ENABLE=\"1\"\r\nSENSOR1_ENABLE=\"1\"\r\nTIME_BEFORE_CALL=\"40\"\r\n"
         "SIP_ACCOUNT_NAME=\"1001\"\r\nNET_HOSTNAME=\"Front door\"\r\n",
         {kSettings, "Lock1=button_dvere1_otevrene_pasivni.png", "Lock2=button_dvere2_otevrene_pasivni.png",
          "caption=Front door", "sip=1001", "time=40"},
         withSensors(true, true)},
        {"a sensor value other than 1 changes nothing and an enabled sensor stays enabled",
         withSensors(true, false),
         "[setting]\r\nSENSOR1_ENABLE=\"0\"\r\nSENSOR2_ENABLE=\"yes\"\r\n",
         {kSettings},
         withSensors(true, false)},
        {"an empty device name empties the caption",
         {},
         "[setting]\r\nNET_HOSTNAME=\"\"\r\n",
         {kSettings, "caption="},
         {}},
        {"a SIP number is cut to 255 characters",
         {},
         "[setting]\r\nSIP_ACCOUNT_NAME=\"" + longNumber + "\"\r\n",
         {kSettings, "sip=" + longNumber.substr(0, 255)},
         {}},
        {"a waiting time that is not a number: earlier steps stay, the error line carries the chunk",
         {},
         "[setting]\r\nNET_HOSTNAME=\"Gate\"\r\nTIME_BEFORE_CALL=\"2x\"\r\n",
         {kSettings, "caption=Gate",
          "log:error 6468: TGuardPanel.EventsParseSettings mess: [setting]\r\nNET_HOSTNAME=\"Gate\"\r\n"
          "TIME_BEFORE_CALL=\"2x\"\r\n"},
         {}},
        {"a waiting time above an hour is clamped",
         {},
         "[setting]\r\nTIME_BEFORE_CALL=\"99999\"\r\n",
         {kSettings, "time=3600"},
         {}},
        {"a negative waiting time is clamped to zero",
         {},
         "[setting]\r\nTIME_BEFORE_CALL=\"-5\"\r\n",
         {kSettings, "time=0"},
         {}},
        {"a waiting time beyond 32 bits is not a number",
         {},
         "[setting]\r\nTIME_BEFORE_CALL=\"2147483648\"\r\n",
         {kSettings, "log:error 6468: TGuardPanel.EventsParseSettings mess: [setting]\r\n"
                     "TIME_BEFORE_CALL=\"2147483648\"\r\n"},
         {}},
        {"a key at the very end has an empty value",
         {},
         "[setting]\r\nNET_HOSTNAME=",
         {kSettings, "caption="},
         {}},
        {"without door contacts the D codes change nothing and every S code acts",
         {},
         "[event]\r\nMESSAGE=\"1D1\"\r\nMESSAGE=\"2D1\"\r\nMESSAGE=\"1S1\"\r\nMESSAGE=\"2S1\"\r\n",
         {kEvent, "Lock1=button_zamek1_maly_otevreny.png", kDialTone, "Lock2=button_zamek2_maly_otevreny.png",
          kDialTone},
         {}},
        {"a relay opening and closing in one chunk ends on the closed picture",
         {},
         "[event]\r\nMESSAGE=\"1S1\"\r\nMESSAGE=\"1S0\"\r\n",
         {kEvent, "Lock1=button_zamek1_maly_otevreny.png", kDialTone, "Lock1=button_zamek1_maly.png"},
         {}},
        {"relay 2 back", {}, "[event]\r\nMESSAGE=\"2S0\"\r\n", {kEvent, "Lock2=button_zamek2_maly.png"}, {}},
        {"door 1 open hides relay 1 reports",
         withSensors(true, false, true),
         "[event]\r\nMESSAGE=\"1S1\"\r\n",
         {kEvent},
         withSensors(true, false, true)},
        {"door open and relay in one chunk: the open door wins, no tone",
         withSensors(true, false),
         "[event]\r\nMESSAGE=\"1D1\"\r\nMESSAGE=\"1S1\"\r\n",
         {kEvent, "Lock1=button_dvere1_otevrene_pasivni.png"},
         withSensors(true, false, true)},
        {"door 2 closed again lets relay 2 act in the same chunk",
         withSensors(false, true, false, true),
         "[event]\r\nMESSAGE=\"2S1\"\r\nMESSAGE=\"2D0\"\r\n",
         {kEvent, "Lock2=button_zamek2_maly.png", "Lock2=button_zamek2_maly_otevreny.png", kDialTone},
         withSensors(false, true)},
        {"door 2 opens",
         withSensors(false, true),
         "[evstat]\r\nMESSAGE=\"2D1\"\r\n",
         {kEvent, "Lock2=button_dvere2_otevrene_pasivni.png"},
         withSensors(false, true, false, true)},
        {"door 1 closes",
         withSensors(true, false, true),
         "[event]\r\nMESSAGE=\"1D0\"\r\n",
         {kEvent, "Lock1=button_zamek1_maly.png"},
         withSensors(true, false)},
        {"a visitor rings",
         {},
         "[event]\r\nEVENT=\"CALL\"\r\nCALL=\"O\"\r\n",
         {kEvent, "DoorPhone=button_Q7M_male_zvoni.png", "popup"},
         {}},
        {"a call value without the call event does nothing",
         {},
         "[event]\r\nCALL=\"O\"\r\nCALL=\"\"\r\n",
         {kEvent},
         {}},
        {"the door phone takes the desk's call",
         {},
         "[event]\r\nEVENT=\"CALL\"\r\nCALL=\"I\"\r\n",
         concat({{kEvent}, callIn()}),
         {}},
        {"event and evstat run the event parser twice",
         {},
         "[event]\r\n[evstat]\r\nEVENT=\"CALL\"\r\nCALL=\"I\"\r\n",
         concat({{kEvent}, callIn(), {kEvent}, callIn()}),
         {}},
        {"event and evstat play the relay tone twice",
         {},
         "[event]\r\n[evstat]\r\nMESSAGE=\"2S1\"\r\n",
         {kEvent, "Lock2=button_zamek2_maly_otevreny.png", kDialTone, kEvent,
          "Lock2=button_zamek2_maly_otevreny.png", kDialTone},
         {}},
        {"the end of a call resets the pictures",
         {},
         "[event]\r\nEVENT=\"CALL\"\r\nCALL=\"\"\r\n",
         concat({{kEvent}, callEnd()}),
         {}},
        {"binary bytes around the items do not disturb them",
         withSensors(true, false),
         "\x01\xff[event]\0\r\nMESSAGE=\"1D1\"\r\n\x7f"s,
         {kEvent, "Lock1=button_dvere1_otevrene_pasivni.png"},
         withSensors(true, false, true)},
        {"a full 50001-byte chunk with its item at the end", {}, bigChunk(), {kSettings, "caption=Gate"}, {}},
    };
}

TEST(EventInterpreter, ChunkTable) {
    // Each row starts from a copy of its own before state, so no row depends on an earlier one.
    for (const auto& c : chunkCases()) {
        SCOPED_TRACE(c.name);
        DoorState state = c.before;
        // interpretChunk updates state in place and returns the effects it chose.
        const auto effects = interpretChunk(c.chunk, state);
        ASSERT_FALSE(effects.empty());
        // The first effect logs the entire chunk, binary bytes included, after the EVENTS: prefix.
        EXPECT_EQ(show(effects[0]), "log:EVENTS: " + c.chunk);
        EXPECT_EQ(showAfterChunkLog(effects), c.effects);
        // Relies on DoorState equality to check all four flags at once.
        EXPECT_EQ(state, c.after);
    }
}

// Four effects are expected: the chunk log, the event log, the relay picture and the tone. The
// third argument is put in front of the sound file name, giving sounds/dialtone.wav.
TEST(EventInterpreter, DialToneGetsThePathPrefix) {
    DoorState state;
    const auto effects = interpretChunk("[event]\r\nMESSAGE=\"1S1\"\r\n", state, "sounds/");
    ASSERT_EQ(effects.size(), 4u);
    EXPECT_EQ(show(effects[3]), "play=sounds/dialtone.wav");
}

// The rows expect nullopt only when the key is absent. A present key always gives a string,
// possibly empty.
TEST(EventInterpreter, ReadValueTable) {
    struct Case {
        std::string chunk;
        const char* key;
        std::optional<std::string> value;
    };
    // The lengths sit around a 40-character window after the opening quote. With 38 characters the
    // CR is the 40th; with 39 it is the 41st; 60 goes well past. All three still give the whole
    // value.
    const std::string v38(38, 'a'), v39(39, 'b'), v60(60, 'c');
    const Case cases[] = {
        {"K=\"abc\"\r\n", "K=", "abc"},
        {"x\r\nK=\"\"\r\n", "K=", ""},
        {"K=\"abc\"\n", "K=", "abc"},         // line without CR: up to the closing quote
        {"K=\"abc\"", "K=", "abc"},           // the chunk's last line
        {"K=\"" + v38 + "\"\r\n", "K=", v38}, // CR at the 40th character
        {"K=\"" + v39 + "\"\r\n", "K=", v39}, // CR beyond the 40 characters
        {"K=\"" + v60 + "\"\r\n", "K=", v60},
        {"K=\"abc", "K=", "abc"},   // neither quote nor line end: the rest of the chunk
        {"K=\"ab\ncd", "K=", "ab"}, // no closing quote: up to the line end
        {"K=", "K=", ""},           // key at the very end
        {"K=\"", "K=", ""},
        {"K=\"\r\n", "K=", ""},                           // CR right after the opening quote
        {"K=\"1\"\r\nK=\"2\"\r\n", "K=", "1"},            // the first occurrence counts
        {"K=\"abc\"\nL=\"d\"\r\n", "K=", "abc\"\nL=\"d"}, // a CR within the 40 characters ends the value
        {"L=\"abc\"\r\n", "K=", std::nullopt},
        {"k=\"abc\"\r\n", "K=", std::nullopt},
    };
    // The last two rows show that keys match case sensitively.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(readValue(c.chunk, c.key), c.value);
    }
}

// A panel that fails to apply chosen effects, as when a picture cannot be loaded.
struct FailingPanel {
    // Every effect the sink accepted, as show() text, in call order.
    std::vector<std::string> applied;
    // Each entry fails once. The first matching effect is refused and the entry removed, so a
    // later identical effect is accepted; this lets a second parser run succeed where the first
    // failed.
    std::vector<std::string> failOnce; // effects (as shown) that fail the first time

    // The sink captures this, so the FailingPanel must outlive every interpretChunk call that uses
    // it. Returning false marks the step as failed.
    doorphone::EffectSink sink() {
        return [this](const EventEffect& e) {
            const std::string s = show(e);
            // Returning right after the erase keeps the invalidated iterator from being used
            // again.
            for (auto it = failOnce.begin(); it != failOnce.end(); ++it) {
                if (*it == s) {
                    failOnce.erase(it);
                    return false;
                }
            }
            applied.push_back(s);
            return true;
        };
    }
};

TEST(EventInterpreter, FailingStepEndsOnlyItsParserAndLeavesLaterStateUnchanged) {
    // Door 1 opens but its picture fails in the first run: door1Open stays
    // false there, so the relay still acts; the [evstat] run then succeeds.
    const std::string chunk = "[event][evstat]\r\nMESSAGE=\"1D1\"\r\nMESSAGE=\"1S1\"\r\n";
    FailingPanel panel;
    panel.failOnce = {"Lock1=button_dvere1_otevrene_pasivni.png"};
    DoorState state = withSensors(true, false);
    // The result is false because one step failed, even though the [evstat] run later applied the
    // same picture.
    EXPECT_FALSE(interpretChunk(chunk, state, panel.sink()));
    const std::vector<std::string> expected = {"log:EVENTS: " + chunk, kEvent,
                                               "log:error 6464: TGuardPanel.EventsParseEvent mess: " + chunk,
                                               kEvent, "Lock1=button_dvere1_otevrene_pasivni.png"};
    EXPECT_EQ(panel.applied, expected);
    EXPECT_TRUE(state.door1Open);
}

// The panel fails by its answer; the interpreter has no second way. Whatever a
// panel throws is the panel's own to handle: it is neither swallowed nor
// turned into an error line here.
TEST(EventInterpreter, AnExceptionOfThePanelIsNotHiddenAsAFailedStep) {
    // Only SetPicture throws. The chunk log and the event log were applied before it, and nothing
    // after.
    const std::string chunk = "[event]\r\nEVENT=\"CALL\"\r\nCALL=\"O\"\r\n";
    std::vector<std::string> applied;
    DoorState state;
    EXPECT_THROW(interpretChunk(chunk, state,
                                [&](const EventEffect& e) {
                                    if (e.kind == Kind::SetPicture) throw std::runtime_error("cannot load");
                                    applied.push_back(show(e));
                                    return true;
                                }),
                 std::runtime_error);
    EXPECT_EQ(applied, (std::vector<std::string>{"log:EVENTS: " + chunk, kEvent}));
}

TEST(EventInterpreter, FailingSettingsStepStillLetsTheEventParserRun) {
    // [setting] comes before [event], and failOnce hits the sensor 1 picture, the first effect
    // after kSettings.
    const std::string chunk = "[setting]\r\nSENSOR1_ENABLE=\"1\"\r\nNET_HOSTNAME=\"Gate\"\r\n[event]"
                              "\r\nEVENT=\"CALL\"\r\nCALL=\"\"\r\n";
    FailingPanel panel;
    panel.failOnce = {"Lock1=button_dvere1_otevrene_pasivni.png"};
    DoorState state;
    // False because the settings step failed, while the event run after it still applies the full
    // call-end sequence.
    EXPECT_FALSE(interpretChunk(chunk, state, panel.sink()));
    // The flag is set before the picture, so it stays; the caption step never comes.
    EXPECT_TRUE(state.sensor1Enabled);
    // Error 6468 carries the whole chunk. The event run follows it directly, with no caption
    // effect in between.
    const auto expected = concat({{"log:EVENTS: " + chunk, kSettings,
                                   "log:error 6468: TGuardPanel.EventsParseSettings mess: " + chunk, kEvent},
                                  callEnd()});
    EXPECT_EQ(panel.applied, expected);
}

TEST(EventInterpreter, CallEndFailingPictureEndsTheParserBeforeThePopDownAndTheRecordingStop) {
    FailingPanel panel;
    // The Call picture is the third call-end effect, after stop-sound and the DoorPhone picture.
    panel.failOnce = {"Call=button_telefon_maly.png"};
    DoorState state;
    EXPECT_FALSE(interpretChunk("[event]\r\nEVENT=\"CALL\"\r\nCALL=\"\"\r\n", state, panel.sink()));
    ASSERT_GE(panel.applied.size(), 2u);
    // rfind with position 0 can only match at the start, so this checks that the last applied line
    // begins with the event parser's error text.
    EXPECT_EQ(panel.applied.back().rfind("log:error 6464: TGuardPanel.EventsParseEvent mess: ", 0), 0u);
    // popdown and avi-stop come after the Call picture in callEnd, so ending the parser there
    // leaves both out.
    EXPECT_EQ(std::count(panel.applied.begin(), panel.applied.end(), "popdown"), 0);
    EXPECT_EQ(std::count(panel.applied.begin(), panel.applied.end(), "avi-stop"), 0);
}

TEST(EventInterpreter, FailureLoggingTheChunkEndsTheHandling) {
    const std::string chunk = "[event]\r\nEVENT=\"CALL\"\r\nCALL=\"O\"\r\n";
    FailingPanel panel;
    // The very first effect, the chunk log, is the one that fails.
    panel.failOnce = {"log:EVENTS: " + chunk};
    DoorState state;
    EXPECT_FALSE(interpretChunk(chunk, state, panel.sink()));
    // Only this error line is applied. Neither parser runs, and the line carries no chunk.
    EXPECT_EQ(panel.applied, std::vector<std::string>{"log:error 55313: TGuardPanel.EventsMessage"});
}

// An empty failOnce accepts every effect, so both parsers run to the end and the result is true.
TEST(EventInterpreter, EveryStepAppliedIsASuccess) {
    FailingPanel panel;
    DoorState state;
    EXPECT_TRUE(interpretChunk("[setting]\r\nNET_HOSTNAME=\"Gate\"\r\n[event]\r\nMESSAGE=\"1S1\"\r\n", state,
                               panel.sink()));
}

} // namespace
