#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An INI profile as the desk has always kept its settings: sections and keys
// ignore letter case, values are read without surrounding blanks, the first
// of duplicate keys wins, and writing one key keeps every other line as it was.
// Lines may end in CR LF, LF or a lone CR; a UTF-8 byte-order mark is skipped
// and a file in UTF-16 (with its mark) is read as UTF-8. What is written is
// always 8-bit text with CR LF line ends and no mark.
class IniProfile {
public:
    void loadText(std::string_view text);
    // False when the file cannot be read; the profile is then empty and *error
    // (when given) holds the reason as an errno value (ENOENT: there is no file).
    bool loadFile(const std::string& path, int* error = nullptr);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;
    // Decimal, "$hex" or "0xhex" with an optional sign; anything else gives def.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;
    // Read as an integer: any value but 0 is true.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the key's line in place, or adds it at the end of its section,
    // or adds the section at the end.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes the whole profile to path through a new file in the same folder
    // that then replaces the old one, so a reader never sees half a file. When
    // path is a symbolic link, its target is written and the link stays. The
    // file gets mode 0600 (it holds passwords); when the old one allowed more,
    // *widerMode (when given) gets its mode, else 0. False when the existing
    // file is not writable or anything fails; the old file then stays whole and
    // *error (when given) gets the system's reason ("Permission denied").
    bool saveFile(const std::string& path, std::string* error = nullptr, unsigned* widerMode = nullptr) const;

    // The file that writing path changes: path with its symbolic links followed
    // (a link to a missing file names that file).
    static std::string writeTarget(const std::string& path);
    // Takes every permission but the owner's read and write from an existing
    // file. Returns its mode before when that was wider than 0600, else 0.
    static unsigned narrowToOwner(const std::string& path);

private:
    struct Line {
        std::string raw;     // as read, without the line end (never holds CR or LF)
        std::string section; // for section headers: the name; else empty
        std::string key;     // for key lines: the trimmed key; else empty
        bool isSection = false;
        bool isKey = false;
    };
    static Line parseLine(std::string raw);
    // Index of the key's line or -1; sectionEnd: index after the last non-blank line of the section or -1.
    int findKey(std::string_view section, std::string_view key, int* sectionEnd) const;

    std::vector<Line> lines_;
};

// The integer conversion of the settings: optional sign, then decimal digits,
// or hexadecimal after "$" or "0x"; must fit 32 bits signed.
std::optional<int32_t> parseIniInteger(std::string_view text);
// The port rule of Save: true when the text converts to a 32-bit integer.
bool isNumber(std::string_view text);
