/*
 * Checks the settings dialog's text values before a save and prepares the recording folders.
 * checkSettings walks settingsFields() in order and skips non-text fields and values the user
 * cannot reach. Each remaining value gets the storage checks (control characters, edge blanks,
 * length of an edited value), then checkInUse's address, port and SIP checks, and the first
 * problem is returned. keepUnreachableStorable puts the old value back into any unreachable field
 * that would fail the storage checks. Every message is an English text from settingsCheckTexts,
 * passed through SettingsTexts to translate it and fill its placeholders, with the field named by
 * its label.
 */
#include "app/SettingsCheck.h"

#include "app/EightBitText.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAllDigits(std::string_view s) {
    // Empty is not all digits, so an empty port or IPv4 part is refused.
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// C0 controls, DEL and the C1 controls as UTF-8 (U+0080..U+009F).
bool hasControlCharacter(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // In UTF-8 a C1 control is the byte 0xC2 followed by 0x80 to 0x9F, as U+0085 is C2 85.
        // Other bytes of 0x80 and above pass.
        if (c == 0xC2 && i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

// The field as a message names it: the label without its colon, quoted.
std::string quoted(const std::string& control, const SettingsTexts& texts) {
    std::string name = settingsFieldName(control, texts);
    // "SIP server adress:" becomes "\"SIP server adress\"".
    if (!name.empty() && name.back() == ':') name.pop_back();
    return "\"" + name + "\"";
}

SettingsProblem problem(const std::string& control, const std::string& text, const SettingsTexts& texts) {
    return {control, quoted(control, texts) + " " + text};
}

bool doorPhoneInUse(const SettingsStore& s, char n) {
    // Door phone 1 is in use whatever its checkbox says. For the others the box is found by name:
    // '3' gives "CheckBox3".
    return n == '1' || s.checked(std::string("CheckBox") + n);
}

// The digit of a door-phone control ("DoorPhoneIP3Text" -> '3'), or 0.
char doorPhoneOf(const std::string& control) {
    for (const char* stem : {"DoorPhoneIP", "DoorPhoneVideoPort", "DoorPhoneUserName", "DoorPhonePassword"}) {
        const size_t len = std::strlen(stem);
        // The character after the stem is returned as it is, so the stem alone gives 0.
        if (control.compare(0, len, stem) == 0 && control.size() > len) return control[len];
    }
    return 0;
}

bool isSipField(const std::string& control) {
    for (const char* c : {"SipServerAdressText", "SipProxyAdressText", "MyIdentityText", "MyPasswordText",
                          "AuthIDText", "CallPrefixText"})
        if (control == c) return true;
    return false;
}

// Characters (code points) of a value as it is shown.
size_t characters(const std::string& shown) {
    size_t n = 0;
    for (char c : shown)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool hasEdgeBlank(const std::string& value) {
    return !value.empty() && (value.front() == ' ' || value.back() == ' ');
}

bool tooLongEdit(const std::string& shown, const std::string& value, const std::string& before) {
    // Only a value that differs from before is limited, so a long value read from the file passes
    // until someone edits it.
    return value != before && characters(shown) > MaxEditedValueLength;
}

std::optional<SettingsProblem> checkInUse(const SettingsStore& s, const std::string& control,
                                          const std::string& value, const SettingsTexts& texts) {
    // For a door phone only the IP and video port get content checks. User name and password get
    // only the storage checks in checkSettings.
    if (const char n = doorPhoneOf(control); n && doorPhoneInUse(s, n)) {
        if (control.rfind("DoorPhoneIP", 0) == 0 && !isHostName(value))
            return problem(
                control,
                texts.text("must be an IPv4 address (such as %1) or a host name.", {"192.168.1.250"}), texts);
        if (control.rfind("DoorPhoneVideoPort", 0) == 0 && !isPortNumber(value))
            return problem(control, texts.text("must be a port number from 1 to 65535."), texts);
        return std::nullopt;
    }
    // Index 1 is the SIP server choice. With no choice (-1) the SIP fields are still reachable and
    // storage-checked, but their content is not checked here.
    if (s.itemIndex() != 1) return std::nullopt; // the SIP values wait unused in peer-to-peer mode
    if (control == "SipServerAdressText" || control == "SipProxyAdressText") {
        if (!isSipAddress(value))
            return problem(
                control,
                texts.text("must be a host name, an IPv4 address (such as %1) or an IPv6 address in "
                           "brackets, each with an optional :port, or a sip: URI.",
                           {"192.168.1.5"}),
                texts);
    } else if (control == "MyIdentityText" || control == "MyPasswordText" || control == "CallPrefixText") {
        // Only the identity must be non-empty. Password and call prefix may be empty, but none of
        // the three may hold a blank. AuthIDText gets no check here.
        if (control == "MyIdentityText" && value.empty())
            return problem(control, texts.text("must not be empty in SIP server mode."), texts);
        if (value.find(' ') != std::string::npos)
            return problem(control,
                           texts.text("must not contain blanks: the SIP client would read it as two values."),
                           texts);
    }
    return std::nullopt;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// host, IPv4 or [IPv6], then an optional ":port".
bool isHostPort(std::string_view text) {
    std::string_view host = text;
    // A bracketed host ends at ']', so "[fd00::5]:5060" splits into "[fd00::5]" and port 5060.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(0, close + 1);
        if (!isBracketedIPv6(host)) return false;
        const std::string_view rest = text.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && isPortNumber(rest.substr(1)));
    }
    // An unbracketed host splits at its first colon: "pbx.local:5060" gives "pbx.local" and port
    // 5060. A bare "fd00::5" fails here, because ":5" is not a port.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        if (!isPortNumber(text.substr(colon + 1))) return false;
    }
    return isHostName(host);
}

// The part after "sip:" or "sips:", or nothing when the text is no such URI.
std::optional<std::string_view> sipUriRest(std::string_view text) {
    for (std::string_view scheme : {std::string_view("sip:"), std::string_view("sips:")})
        if (text.size() > scheme.size() && equalsNoCase(text.substr(0, scheme.size()), scheme))
            return text.substr(scheme.size());
    return std::nullopt;
}

// A URI parameter's name or value: RFC 3261's paramchar without escapes of
// blanks or controls.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // 'B' and 'b' both give 11, and a non-hex character gives -1.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

bool isParamText(std::string_view t) {
    if (t.empty()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // '\0' is excluded on its own because strchr also finds the string's terminating NUL.
        if (c != '\0' && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.!~*'()[]/:&+$", c)))
            continue;
        // "%41" is accepted and its two hex digits are skipped. "%20" and "%0A" are refused, and
        // so is a '%' not followed by two hex digits.
        if (c == '%' && i + 2 < t.size() && hexDigit(t[i + 1]) >= 0 && hexDigit(t[i + 2]) >= 0) {
            // An escaped blank or control character would reach the SIP client's command line.
            const int v = hexDigit(t[i + 1]) * 16 + hexDigit(t[i + 2]);
            if (v <= 0x20 || v == 0x7F) return false;
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Creates the folder and its missing parents; 0 or the reason (errno) it could not.
int makeFolder(const std::string& path) {
    // The search starts at index 1 so the root slash makes no empty prefix. "/a/b" visits "/a",
    // then "/a/b", where end is npos and substr takes the whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        } else if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) { // pictures of visitors: owner only
            return errno;
        }
        if (end == std::string::npos) return 0;
    }
}

std::optional<SettingsProblem> prepareFolder(SettingsStore& s, const char* control, const char* leaf,
                                             const char* enable, const SettingsTexts& texts) {
    // An empty field gets its default and keeps it even when that kind of recording is off, so the
    // dialog then shows the path.
    std::string path = s.text(control);
    if (path.empty()) {
        path = SettingsStore::defaultFolder(leaf);
        s.setText(control, path);
    }
    // Only a folder whose box is checked must be absolute, existing or creatable, and writable.
    if (!s.checked(enable)) return std::nullopt;
    if (path.empty() || path.front() != '/')
        return problem(control, texts.text("must be a full folder path (beginning with /)."), texts);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (const int err = makeFolder(path))
            return problem(control,
                           texts.text("names the folder \"%1\", which cannot be created: %2.",
                                      {path, std::strerror(err)}),
                           texts);
    } else if (!S_ISDIR(st.st_mode)) {
        return problem(control, texts.text("names \"%1\", which is a file, not a folder.", {path}), texts);
    }
    // Write access lets files be created in the folder, and search (execute) access lets them be
    // reached through it.
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        // errno is saved before the message is built, since building it may call other functions
        // that change errno.
        const int err = errno;
        return problem(
            control,
            texts.text("names the folder \"%1\", which is not writable: %2.", {path, std::strerror(err)}),
            texts);
    }
    return std::nullopt;
}

} // namespace

std::string settingsFieldName(const std::string& control, const SettingsTexts& texts) {
    // Any door-phone stem other than IP, video port or user name names the password.
    // "DoorPhoneVideoPort2Text" gives "Video Port 2".
    if (const char n = doorPhoneOf(control)) {
        const std::string k(1, n);
        if (control.rfind("DoorPhoneIP", 0) == 0) return texts.text("DoorPhone IP%1:", {k});
        if (control.rfind("DoorPhoneVideoPort", 0) == 0) return texts.text("Video Port %1", {k});
        if (control.rfind("DoorPhoneUserName", 0) == 0) return texts.text("User Name %1", {k});
        return texts.text("Password %1", {k});
    }
    // "CheckBox3" has 9 characters, and its last one fills %1: "Door phone 3 enabled".
    if (control.size() == 9 && control.rfind("CheckBox", 0) == 0)
        return texts.text("Door phone %1 enabled", {std::string(1, control.back())});
    static const std::pair<const char*, const char*> names[] = {
        {"SipServerAdressText", "SIP server adress:"},
        {"SipProxyAdressText", "SIP proxy adress:"},
        {"CallPrefixText", "Call prefix:"},
        {"MyIdentityText", "My identity:"},
        {"MyPasswordText", "My password:"},
        {"AuthIDText", "Auth. ID:"},
        {"RadioGroup1", "Phone connection"},
        {"Language", "Language"},
        {"LangFlagsCombo1", "Language"},
        {"PopUpCall", "Pop-Up upon call"},
        {"PopUpAlways", "Pop-Up always"},
        {"SaveToAVI", "Save call to Record dir as AVI:"},
        {"AVIDirectory", "Record dir"},
        {"SaveToJPG", "Save call to Snapshot dir as JPG:"},
        {"JPGDirectory", "Snapshot dir"},
    };
    for (const auto& [c, name] : names)
        if (control == c) return texts.text(name);
    // A control not in the table is named by its own, untranslated control name.
    return control;
}

bool isPortNumber(std::string_view text) {
    // At most five digits keeps v within int, at most 99999. "0" and "65536" are refused, and
    // "08080" gives 8080.
    if (text.size() > 5 || !isAllDigits(text)) return false;
    int v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    return v >= 1 && v <= 65535;
}

bool isIPv4Address(std::string_view text) {
    int parts = 0;
    while (true) {
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // An empty part, from "1..2.3" or a trailing dot, fails isAllDigits. "1.2.3" ends with 3
        // parts and fails the final count.
        if (part.size() > 3 || !isAllDigits(part)) return false;
        if (part.size() > 1 && part.front() == '0') return false;
        int v = 0;
        for (char c : part)
            v = v * 10 + (c - '0');
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    bool allNumeric = true;
    std::string_view rest = text;
    while (true) {
        const size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        // Empty labels come from leading, trailing or doubled dots and are refused.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isDigit(c) && c != '-' && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return false;
        if (!isAllDigits(label)) allNumeric = false;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return !allNumeric || isIPv4Address(text);
}

bool isBracketedIPv6(std::string_view text) {
    // "[::]", at four characters, is the shortest form accepted. The character filter refuses
    // anything else inside the brackets before inet_pton, which returns 1 only for a valid
    // address.
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    const std::string inner(text.substr(1, text.size() - 2));
    in6_addr a{};
    return inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos &&
           ::inet_pton(AF_INET6, inner.c_str(), &a) == 1;
}

bool isSipAddress(std::string_view text) {
    // A plain host and port is tried first. Otherwise, in "sip:pbx:5060;transport=udp;lr" the host
    // part is "pbx:5060" and the parameters are "transport=udp" and "lr".
    if (isHostPort(text)) return true;
    const auto rest = sipUriRest(text);
    if (!rest) return false;
    const size_t semicolon = rest->find(';');
    if (!isHostPort(rest->substr(0, semicolon))) return false;
    for (size_t at = semicolon; at != std::string_view::npos;) {
        const size_t next = rest->find(';', at + 1);
        const std::string_view param =
            rest->substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        const size_t eq = param.find('=');
        if (!isParamText(param.substr(0, eq))) return false;
        if (eq != std::string_view::npos && !isParamText(param.substr(eq + 1))) return false;
        at = next;
    }
    return true;
}

std::string sipAddressHost(std::string_view text) {
    // "sip:pbx.example:5060;transport=tcp" gives "pbx.example:5060". A plain host and port, or
    // text that is neither form, is returned unchanged.
    if (isHostPort(text)) return std::string(text);
    const auto rest = sipUriRest(text);
    if (!rest) return std::string(text);
    return std::string(rest->substr(0, rest->find(';')));
}

bool settingsValueReachable(const SettingsStore& s, const std::string& control) {
    if (const char n = doorPhoneOf(control)) return doorPhoneInUse(s, n);
    // Index 0 is peer-to-peer, so the SIP fields are reachable with SIP server chosen or with no
    // choice (-1).
    if (isSipField(control)) return s.itemIndex() != 0;
    return true;
}

std::optional<SettingsProblem> checkSettings(const SettingsStore& s, const SettingsStore& before,
                                             const SettingsTexts& texts) {
    for (const SettingsField& k : settingsFields()) {
        if (k.kind != SettingsField::Kind::Text && k.kind != SettingsField::Kind::PortText) continue;
        const std::string control = k.control;
        if (!settingsValueReachable(s, control)) continue;
        const std::string value = s.text(control);
        // The control-character and length checks read the shown form of the value, while the
        // edge-blank check reads the stored value.
        const std::string shown = eightbit::shownText(value);
        if (hasControlCharacter(shown))
            return problem(
                control,
                texts.text("contains a line break or another control character, which the settings file "
                           "cannot keep."),
                texts);
        if (hasEdgeBlank(value))
            return problem(control,
                           texts.text("begins or ends with a blank, which the settings file would drop."),
                           texts);
        if (tooLongEdit(shown, value, before.text(control)))
            return problem(
                control,
                texts.text("is %1 characters long; at most %2 can be saved.",
                           {std::to_string(characters(shown)), std::to_string(MaxEditedValueLength)}),
                texts);
        // The storage checks come first, so when a value also breaks a field rule the user is told
        // about the file first.
        if (auto p = checkInUse(s, control, value, texts)) return p;
    }
    return std::nullopt;
}

std::optional<SettingsProblem> checkSettings(const SettingsStore& s, const SettingsTexts& texts) {
    // Passing s as before makes every value unchanged, so the length limit never applies.
    return checkSettings(s, s, texts);
}

void keepUnreachableStorable(SettingsStore& s, const SettingsStore& before) {
    for (const SettingsField& k : settingsFields()) {
        if (k.kind != SettingsField::Kind::Text && k.kind != SettingsField::Kind::PortText) continue;
        const std::string control = k.control;
        if (settingsValueReachable(s, control)) continue;
        const std::string value = s.text(control), old = before.text(control);
        // An unchanged value is kept even if it would fail, so whatever the file already held
        // stays.
        if (value == old) continue;
        const std::string shown = eightbit::shownText(value);
        // Only the storage checks apply here, and the address and port rules are left to the field
        // once it becomes reachable.
        if (hasControlCharacter(shown) || hasEdgeBlank(value) || tooLongEdit(shown, value, old))
            s.setText(control, old);
    }
}

std::optional<SettingsProblem> prepareFolders(SettingsStore& s, const SettingsTexts& texts) {
    // A problem with the AVI folder returns before the JPG folder is prepared, so an empty JPG
    // field stays empty.
    if (auto p = prepareFolder(s, "AVIDirectory", "Record", "SaveToAVI", texts)) return p;
    return prepareFolder(s, "JPGDirectory", "Snapshot", "SaveToJPG", texts);
}

const std::vector<std::string>& settingsCheckTexts() {
    static const std::vector<std::string> texts = {
        "DoorPhone IP%1:", "Video Port %1", "User Name %1", "Password %1", "Door phone %1 enabled",
        "SIP server adress:", "SIP proxy adress:", "Call prefix:", "My identity:", "My password:",
        "Auth. ID:", "Phone connection", "Language", "Pop-Up upon call", "Pop-Up always",
        "Save call to Record dir as AVI:", "Record dir", "Save call to Snapshot dir as JPG:", "Snapshot dir",
        "contains a line break or another control character, which the settings file cannot keep.",
        "begins or ends with a blank, which the settings file would drop.",
        "must be an IPv4 address (such as %1) or a host name.", "must be a port number from 1 to 65535.",
        "must not be empty in SIP server mode.",
        "must not contain blanks: the SIP client would read it as two values.",
        "must be a full folder path (beginning with /).",
        "names the folder \"%1\", which cannot be created: %2.",
        "names \"%1\", which is a file, not a folder.", "names the folder \"%1\", which is not writable: %2.",
        // The dialog's own.
        "Settings not saved", "The settings could not be saved to the file \"%1\": %2.",
        "Nothing was changed; your entries are still in the dialog.",
        "must be a host name, an IPv4 address (such as %1) or an IPv6 address in brackets, each with an "
        "optional :port, or a sip: URI.",
        "is %1 characters long; at most %2 can be saved.",
        "The settings file \"%1\" cannot be read (%2), so it is not written: its other contents would be "
        "lost."};
    return texts;
}

std::string SettingsTexts::text(const char* english, std::initializer_list<std::string> args) const {
    // Without a translation the English is used. Each argument replaces only the first occurrence
    // of its marker, and a missing marker is skipped: {"5000","4096"} fill "%1" and then "%2".
    std::string t = translate_ ? translate_(english) : std::string(english);
    int n = 1;
    for (const std::string& a : args) {
        const std::string mark = "%" + std::to_string(n++);
        if (const size_t at = t.find(mark); at != std::string::npos) t.replace(at, mark.size(), a);
    }
    return t;
}
