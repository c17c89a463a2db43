/*
 * Keeps one Settings value tied to a settings-file path, filling it from the file through the
 * SettingsFields table and writing it back key by key. load reads each row by kind with its
 * default, then applies the door-phone chain and replaces empty folders with created default
 * folders. save reads the file again so that unrelated keys survive, writes only values that
 * differ, and does not write a file that exists but cannot be read. Both report file modes wider
 * than owner-only through the optional log callback. The accessors named by control let the dialog
 * reach fields by their control name.
 */
#include "app/SettingsStore.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
using Kind = SettingsField::Kind;

// Four octal digits, for example 420 gives "0644".
std::string octal(unsigned mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", mode);
    return buf;
}

// The choice a file's PhoneConnection value stands for.
int choiceOf(int fileValue) {
    // Any negative value means no choice and anything from 1 up means item 1. For example, 5 gives
    // 1, -2 gives -1 and 0 gives 0.
    return fileValue < 0 ? -1 : (fileValue >= 1 ? 1 : 0);
}

// An empty recording or snapshot folder is the default folder.
void fillEmptyFolders(RecordingSettings& r) {
    if (r.aviFolder.empty()) r.aviFolder = SettingsStore::defaultFolder("Record");
    if (r.jpgFolder.empty()) r.jpgFolder = SettingsStore::defaultFolder("Snapshot");
}

} // namespace

SettingsStore::SettingsStore(std::string iniPath) : iniPath_(std::move(iniPath)), value_(defaultSettings()) {}

std::string SettingsStore::defaultFolder(const char* leaf) {
    std::string base = platform::commonDocumentsFolder();
    // Without a common documents folder the result is empty, so the folder setting stays empty.
    if (base.empty()) return {};
    base += "/VELNORA Manager";
    // Pictures of visitors: the folders the console makes are the user's alone.
    platform::createDirectories(base, 0700);
    std::string folder = base + "/" + leaf;
    platform::createDirectory(folder, 0700);
    return folder;
}

void SettingsStore::load() {
    IniProfile ini;
    ini.loadFile(iniFileName()); // no file or unreadable: every key takes its default
    // narrowToOwner reports the permission bits it removed; nonzero means the file was open to
    // others.
    if (const unsigned wider = IniProfile::narrowToOwner(iniFileName()); wider && log)
        log("SETTINGS: " + iniFileName() + " could be read by others (mode " + octal(wider) +
            "); narrowed to 0600, it holds passwords");
    for (const SettingsField& f : settingsFields()) {
        switch (f.kind) {
        case Kind::Text:
        case Kind::PortText:
            f.text(value_) = ini.readString(f.section, f.iniKey, f.defaultValue);
            break;
        case Kind::Bool:
            f.flag(value_) = ini.readBool(f.section, f.iniKey, std::string(f.defaultValue) == "1");
            break;
        case Kind::Choice:
            setItemIndex(choiceOf(ini.readInteger(f.section, f.iniKey, 0)));
            break;
        case Kind::MailText:
            f.mailText(value_) = ini.value(f.section, f.iniKey);
            break;
        }
    }
    auto& phones = value_.doorPhones;
    // Phone 3 is settled before phone 4, so phone 2 off turns off phone 3 and, through it, phone
    // 4.
    if (!phones[1].enabled) phones[2].enabled = false;
    if (!phones[2].enabled) phones[3].enabled = false;
    fillEmptyFolders(value_.recording);
}

bool SettingsStore::save(const std::string& currentLanguage, std::string* error, bool* unreadable) {
    // Cleared first so callers never read a value left from an earlier call.
    if (unreadable) *unreadable = false;
    IniProfile ini;
    // Every other key and section is kept as it is; a file that exists but
    // cannot be read would lose them all, so it is not written.
    int readError = 0;
    // A missing file (ENOENT) is fine: writing starts from an empty profile.
    if (!ini.loadFile(iniFileName(), &readError) && readError != ENOENT) {
        if (error) *error = std::strerror(readError);
        if (unreadable) *unreadable = true;
        return false;
    }
    // Changes value_ itself, so the file and later reads of this store hold the real default
    // folder paths.
    fillEmptyFolders(value_.recording);
    // A line that already holds the value stays as it was written (its blanks,
    // its key's letter case).
    for (const SettingsField& f : settingsFields()) {
        const char* section = f.section;
        const auto put = [&ini, &f](const std::string& value) {
            if (ini.value(f.section, f.iniKey) != value) ini.writeString(f.section, f.iniKey, value);
        };
        const bool present = ini.value(section, f.iniKey).has_value();
        switch (f.kind) {
        case Kind::Text:
            // The language row is found by address and always gets currentLanguage, not the stored
            // value.
            put(&f.textOf(value_) == &value_.language ? currentLanguage : f.textOf(value_));
            break;
        case Kind::PortText:
            // A port that is not a number leaves the file's line as it was.
            if (isNumber(f.textOf(value_))) put(f.textOf(value_));
            break;
        case Kind::Bool: {
            const bool def = std::string(f.defaultValue) == "1";
            const bool now = f.flagOf(value_);
            if (!present || ini.readBool(section, f.iniKey, def) != now)
                ini.writeString(section, f.iniKey, now ? "1" : "0");
            break;
        }
        case Kind::Choice:
            // Compared by meaning: a file holding 5 with choice 1 gives choiceOf(5) of 1, so that
            // line is left alone.
            if (!present || choiceOf(ini.readInteger(section, f.iniKey, 0)) != itemIndex())
                ini.writeString(section, f.iniKey, std::to_string(itemIndex()));
            break;
        case Kind::MailText:
            // A key the file lacks stays out: the account's default is not written down.
            if (const auto& v = f.mailText(value_)) put(*v);
            break;
        }
    }
    unsigned wider = 0;
    if (!ini.saveFile(iniFileName(), error, &wider)) return false;
    if (wider && log)
        log("SETTINGS: " + iniFileName() + " could be read by others (mode " + octal(wider) +
            "); written with mode 0600, it holds passwords");
    return true;
}

// Reads only the [LogMail] account again and leaves every other field as it is.
void SettingsStore::reloadMail() {
    IniProfile ini;
    ini.loadFile(iniFileName());
    value_.mail = mailSettingsFrom(ini);
}

// Bool, Choice and mail rows have no text accessor, so they and unknown names give an empty
// string; setText ignores them the same way.
std::string SettingsStore::text(const std::string& control) const {
    const SettingsField* f = settingsFieldOfControl(control);
    return f && f->text ? f->textOf(value_) : std::string();
}

void SettingsStore::setText(const std::string& control, const std::string& value) {
    if (const SettingsField* f = settingsFieldOfControl(control); f && f->text) f->text(value_) = value;
}

bool SettingsStore::checked(const std::string& control) const {
    const SettingsField* f = settingsFieldOfControl(control);
    return f && f->flag && f->flagOf(value_);
}

void SettingsStore::setChecked(const std::string& control, bool value) {
    if (const SettingsField* f = settingsFieldOfControl(control); f && f->flag) f->flag(value_) = value;
}

// Any index from 0 up other than 1 means PeerToPeer; for example, 2 gives PeerToPeer.
void SettingsStore::setItemIndex(int index) {
    value_.sip.connection = index < 0 ? PhoneConnection::None
                                      : (index == 1 ? PhoneConnection::SipServer : PhoneConnection::PeerToPeer);
}
