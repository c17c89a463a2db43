#pragma once
#include "app/IniProfile.h"
#include "app/Settings.h"
#include "app/SettingsFields.h"
#include "common/SharedTypes.h"

#include <functional>
#include <string>

// The live configuration: the typed settings value and the settings file it
// comes from. Read once from the file at start; written by Save. Texts are
// kept as the file's bytes (8-bit text): a value nobody changed reaches the
// door phones and goes back into the file exactly as it was read, whatever
// code page the desk that wrote it used. The settings dialog reaches the
// fields by its control names (Text, Checked), through the one table of
// SettingsFields.
class SettingsStore {
public:
    // iniPath: the data folder without a trailing '/'.
    explicit SettingsStore(std::string iniPath);

    const std::string& iniPath() const { return iniPath_; }
    std::string iniFileName() const { return iniPath_ + "/VELNORA_Manager.ini"; }

    // Reads every key into its field; a missing file, key or bad number gives the default.
    // Empty folder values are replaced by their default folders (created when missing).
    // Door phones are enabled only in sequence, as the dialog's boxes allow:
    // CheckBox3 without CheckBox2 (or CheckBox4 without CheckBox3) reads as off.
    // A file that others may read is made owner-only (it holds passwords), with a log line.
    void load();
    // Writes every key in order. A key whose line already holds the value is
    // left as it is, byte for byte. A port that is not a number keeps the file's
    // previous value; empty folders get their defaults first; Language is the
    // engine's current language. False when the file could not be written; the
    // old file then stays whole and *error (when given) gets the reason. A file
    // that exists but cannot be read is not written at all (its other sections
    // would be lost): *unreadable (when given) is then set.
    bool save(const std::string& currentLanguage, std::string* error = nullptr, bool* unreadable = nullptr);
    // Reads the e-mail account ([LogMail]) from the file again: a site may set
    // it while the console runs. A missing or unreadable file gives no keys.
    void reloadMail();

    // Where the store's own notes go (a settings file's mode narrowed); may be empty.
    TextSink log;

    const Settings& value() const { return value_; }
    Settings& value() { return value_; }
    // What differs from an earlier state of the configuration.
    SettingsChanges changesSince(const SettingsStore& before) const {
        return changesBetween(before.value_, value_);
    }

    // A field by the name of the dialog control that shows it (see SettingsFields).
    std::string text(const std::string& control) const;
    void setText(const std::string& control, const std::string& value);
    bool checked(const std::string& control) const;
    void setChecked(const std::string& control, bool value);
    // RadioGroup1's selected choice: -1 none, 0 peer-to-peer, 1 SIP server.
    int itemIndex() const { return static_cast<int>(value_.sip.connection); }
    void setItemIndex(int index);

    // The default recording / snapshot folder, created when missing (empty text if that fails).
    static std::string defaultFolder(const char* leaf);

private:
    std::string iniPath_;
    Settings value_;
};
