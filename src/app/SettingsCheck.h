#pragma once
#include "app/SettingsStore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The checks the settings dialog makes before Save writes anything. A value
// that the settings file cannot hold, or that the door phones or the SIP
// client would misread, is refused with a message that names the field.
struct SettingsProblem {
    std::string control; // the offending control's name ("DoorPhoneVideoPort2Text")
    std::string message; // for the user; names the field as the dialog labels it
};

// The texts of the checks and the field names in the user's language. The
// dialog gets one from the language module; one made without a translation
// gives English.
class SettingsTexts {
public:
    using Translation = std::function<std::string(const std::string& english)>;
    SettingsTexts() = default;
    explicit SettingsTexts(Translation translate) : translate_(std::move(translate)) {}
    // One of settingsCheckTexts() in the user's language, "%1", "%2" ... filled in order.
    std::string text(const char* english, std::initializer_list<std::string> args = {}) const;

private:
    Translation translate_;
};

// The name the user knows a control by (its label; also its accessible name):
// "DoorPhone IP2:", "Video Port 2", "Door phone 3 enabled", "SIP server adress:".
std::string settingsFieldName(const std::string& control, const SettingsTexts& texts = {});

// The longest value the user may enter in a field (characters). A longer
// value read from the file is kept whole as long as nobody edits it.
inline constexpr size_t MaxEditedValueLength = 4096;

// Whether the user can reach the control's value in the dialog: door phone 1's
// fields, an enabled door phone's fields, the SIP fields unless peer-to-peer
// is chosen, the folders and the language. The other values wait unused.
bool settingsValueReachable(const SettingsStore& settings, const std::string& control);

// Only the values the user can reach are checked. Each must survive the file:
// no control character (line breaks and NUL included) and no blank at either
// edge; one that differs from before must not be longer than
// MaxEditedValueLength. Beyond that: the address and port of door phone 1 and
// of every enabled door phone; in SIP-server mode the server and proxy
// addresses and the blanks of identity, password and call prefix. The first
// problem in the file's key order is returned. Touches nothing.
std::optional<SettingsProblem> checkSettings(const SettingsStore& settings, const SettingsStore& before,
                                             const SettingsTexts& texts = {});
// The same with nothing counted as edited.
std::optional<SettingsProblem> checkSettings(const SettingsStore& settings, const SettingsTexts& texts = {});
// A value the user cannot reach never blocks a save: one that was changed all
// the same (by code, or before its field was disabled) into something the file
// cannot keep, or longer than MaxEditedValueLength, gets its value from before.
void keepUnreachableStorable(SettingsStore& settings, const SettingsStore& before);

// Fills an empty recording or snapshot folder with its default folder (created),
// then, for a folder in use (SaveToAVI / SaveToJPG checked), creates it when
// missing and makes sure it is a writable folder.
std::optional<SettingsProblem> prepareFolders(SettingsStore& settings, const SettingsTexts& texts = {});

// 1 to 65535 in decimal digits.
bool isPortNumber(std::string_view text);
// Four dotted decimal parts of 0 to 255, without leading zeros (which some
// resolvers read as octal).
bool isIPv4Address(std::string_view text);
// Letters, digits and inner hyphens in dot-separated labels of 1 to 63
// characters, at most 253 in all; all-numeric names must be IPv4 addresses.
bool isHostName(std::string_view text);
// An IPv6 address in brackets: "[fd00::5]".
bool isBracketedIPv6(std::string_view text);
// What a SIP server or proxy field may hold: a host name, an IPv4 address or
// a bracketed IPv6 address, each with an optional ":port", or a "sip:" (or
// "sips:") URI of one of them, optionally with ";name=value" parameters.
bool isSipAddress(std::string_view text);
// The host (and port) of a SIP address, for the domain of the desk's identity
// ("sip:101@" + that): a URI's scheme and parameters taken off.
std::string sipAddressHost(std::string_view text);

// Every text the checks and field names are made of, in English, with "%1"
// and "%2" where a number, an address, a path or a reason goes.
const std::vector<std::string>& settingsCheckTexts();
