#pragma once
#include "app/IniProfile.h"
#include "app/Settings.h"

#include <string>
#include <vector>

// The one table between the outside names and the typed settings: each
// field's key in the settings file (in [global], or in [LogMail] for the
// e-mail account), its default, and the name of the settings dialog control
// that shows it (also the key of the language files; empty for the e-mail
// account, which no dialog shows). The file is written in the table's order.
inline constexpr const char* GlobalSection = "global";
inline constexpr const char* LogMailSection = "LogMail";

struct SettingsField {
    enum class Kind {
        Text,     // any text, kept as the file's bytes
        PortText, // a text that is written only when it is a number
        Bool,     // "1" / "0"
        Choice,   // the phone connection: -1, 0 or 1
        MailText, // a [LogMail] text, written only when the value is there
    };
    const char* iniKey;
    Kind kind;
    const char* defaultValue; // as text ("1"/"0" for Booleans)
    const char* control;
    // The field in a value (Text and PortText kinds).
    std::string& (*text)(Settings&) = nullptr;
    // The field in a value (Bool kind).
    bool& (*flag)(Settings&) = nullptr;
    // The field in a value (MailText kind).
    std::optional<std::string>& (*mailText)(Settings&) = nullptr;
    const char* section = GlobalSection;

    const std::string& textOf(const Settings& s) const { return text(const_cast<Settings&>(s)); }
    bool flagOf(const Settings& s) const { return flag(const_cast<Settings&>(s)); }
};

const std::vector<SettingsField>& settingsFields();

// The field shown by a control, or nullptr.
const SettingsField* settingsFieldOfControl(const std::string& control);

// The e-mail account of a settings file's text (its [LogMail] section).
MailSettings mailSettingsFrom(const IniProfile& ini);

// The defaults of every field (the folders left empty: see SettingsStore).
Settings defaultSettings();
