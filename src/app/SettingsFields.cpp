/*
 * Builds the one static table of SettingsField rows that ties each settings-file key to its kind,
 * default, dialog control name and accessor into Settings, and answers lookups over it. The table
 * is made once, on the first call to settingsFields. Its rows hold pointers into function-local
 * static strings, so every row address and name stays valid for the run. settingsFieldOfControl
 * indexes those row addresses by control name. defaultSettings and mailSettingsFrom walk the rows
 * by kind, and changesBetween compares two Settings group by group.
 */
#include "app/SettingsFields.h"

#include <map>

namespace {

using Kind = SettingsField::Kind;

// One function per door phone index, so that a plain function pointer can name one phone's field;
// N counts from 0.
template <int N> std::string& address(Settings& s) { return s.doorPhones[N].address; }
template <int N> std::string& videoPort(Settings& s) { return s.doorPhones[N].videoPort; }
template <int N> std::string& userName(Settings& s) { return s.doorPhones[N].userName; }
template <int N> std::string& password(Settings& s) { return s.doorPhones[N].password; }
template <int N> bool& enabled(Settings& s) { return s.doorPhones[N].enabled; }

// For N equal to 1 this gives keys such as RemoteDoorPhoneIP2, controls such as DoorPhoneIP2Text,
// and the box CheckBox2. Each instantiation has its own static array, built once.
template <int N> std::vector<SettingsField> doorPhone(const char* defaultAddress) {
    const std::string n = std::to_string(N + 1);
    // The names live for the run: they are kept in the table below.
    static const std::string keys[] = {"RemoteDoorPhoneIP" + n,       "RemoteDoorVideoPort" + n,
                                       "RemoteDoorPhoneUserName" + n, "RemoteDoorPhonePassword" + n,
                                       "DoorPhoneIP" + n + "Text",    "DoorPhoneVideoPort" + n + "Text",
                                       "DoorPhoneUserName" + n + "Text", "DoorPhonePassword" + n + "Text",
                                       "CheckBox" + n};
    std::vector<SettingsField> out;
    // Door phone 1 is always on; the others have their box before their fields.
    if (N > 0) out.push_back({keys[8].c_str(), Kind::Bool, "0", keys[8].c_str(), nullptr, &enabled<N>});
    out.push_back({keys[0].c_str(), Kind::Text, defaultAddress, keys[4].c_str(), &address<N>});
    out.push_back({keys[1].c_str(), Kind::PortText, "80", keys[5].c_str(), &videoPort<N>});
    out.push_back({keys[2].c_str(), Kind::Text, "", keys[6].c_str(), &userName<N>});
    out.push_back({keys[3].c_str(), Kind::Text, "", keys[7].c_str(), &password<N>});
    return out;
}

// The order of the rows built here is the order in which the file is written.
std::vector<SettingsField> makeFields() {
    std::vector<SettingsField> f;
    for (auto part : {doorPhone<0>("192.168.1.250"), doorPhone<1>("192.168.1.251"),
                      doorPhone<2>("192.168.1.252"), doorPhone<3>("192.168.1.253")})
        f.insert(f.end(), part.begin(), part.end());
    const auto text = [&f](const char* key, const char* def, const char* control,
                           std::string& (*field)(Settings&)) {
        f.push_back({key, Kind::Text, def, control, field});
    };
    const auto flag = [&f](const char* key, const char* control, bool& (*field)(Settings&)) {
        f.push_back({key, Kind::Bool, "0", control, nullptr, field});
    };
    text("SipServerAdress", "192.168.1.5", "SipServerAdressText", [](Settings& s) -> std::string& {
        return s.sip.serverAddress;
    });
    text("SipProxyAdress", "192.168.1.5", "SipProxyAdressText", [](Settings& s) -> std::string& {
        return s.sip.proxyAddress;
    });
    text("MyIdentity", "101", "MyIdentityText", [](Settings& s) -> std::string& { return s.sip.identity; });
    text("MyPassword", "7wrtzm3", "MyPasswordText", [](Settings& s) -> std::string& { return s.sip.password; });
    text("CallPrefix", "", "CallPrefixText", [](Settings& s) -> std::string& { return s.sip.callPrefix; });
    text("AuthID", "", "AuthIDText", [](Settings& s) -> std::string& { return s.sip.authId; });
    // The Choice row has no accessor; readers and writers handle it through sip.connection and
    // setItemIndex.
    f.push_back({"PhoneConnection", Kind::Choice, "0", "RadioGroup1"});
    // "Language" is not an edit or box in the dialog; the dialog maps that name to its language
    // chooser.
    text("Language", "EN", "Language", [](Settings& s) -> std::string& { return s.language; });
    flag("PopUp", "PopUpCall", [](Settings& s) -> bool& { return s.popUp.onCall; });
    flag("PopUpAlways", "PopUpAlways", [](Settings& s) -> bool& { return s.popUp.always; });
    flag("SaveToAVI", "SaveToAVI", [](Settings& s) -> bool& { return s.recording.saveToAvi; });
    flag("SaveToJPG", "SaveToJPG", [](Settings& s) -> bool& { return s.recording.saveToJpg; });
    text("AVIDirectory", "", "AVIDirectory", [](Settings& s) -> std::string& { return s.recording.aviFolder; });
    text("JPGDirectory", "", "JPGDirectory", [](Settings& s) -> std::string& { return s.recording.jpgFolder; });
    // The e-mail account: its defaults live with the account (LogMail).
    const auto mail = [&f](const char* key, std::optional<std::string>& (*field)(Settings&)) {
        // An empty control name keeps these rows out of settingsFieldOfControl, so no dialog name
        // reaches them.
        f.push_back({key, Kind::MailText, "", "", nullptr, nullptr, field, LogMailSection});
    };
    mail("Host", [](Settings& s) -> std::optional<std::string>& { return s.mail.host; });
    mail("Port", [](Settings& s) -> std::optional<std::string>& { return s.mail.port; });
    mail("User", [](Settings& s) -> std::optional<std::string>& { return s.mail.user; });
    mail("Password", [](Settings& s) -> std::optional<std::string>& { return s.mail.password; });
    mail("From", [](Settings& s) -> std::optional<std::string>& { return s.mail.from; });
    mail("To", [](Settings& s) -> std::optional<std::string>& { return s.mail.to; });
    return f;
}

} // namespace

const std::vector<SettingsField>& settingsFields() {
    // A function-local static, built on first use and shared by every caller afterwards.
    static const std::vector<SettingsField> fields = makeFields();
    return fields;
}

const SettingsField* settingsFieldOfControl(const std::string& control) {
    static const std::map<std::string, const SettingsField*> byControl = [] {
        std::map<std::string, const SettingsField*> m;
        for (const SettingsField& f : settingsFields())
            if (*f.control) m.emplace(f.control, &f);
        return m;
    }();
    const auto it = byControl.find(control);
    return it == byControl.end() ? nullptr : it->second;
}

Settings defaultSettings() {
    Settings s;
    for (const SettingsField& f : settingsFields()) {
        switch (f.kind) {
        case Kind::Text:
        case Kind::PortText:
            f.text(s) = f.defaultValue;
            break;
        case Kind::Bool:
            // Only the text "1" gives true; every Bool row in this table has "0" as its default.
            f.flag(s) = std::string(f.defaultValue) == "1";
            break;
        case Kind::Choice:
            // Choice rows ignore their default text and start at PeerToPeer.
            s.sip.connection = PhoneConnection::PeerToPeer;
            break;
        case Kind::MailText:
            break; // no key: the account's default
        }
    }
    return s;
}

// Only MailText rows are read; whatever ini.value gives for each key goes straight into the
// optional field.
MailSettings mailSettingsFrom(const IniProfile& ini) {
    Settings s;
    for (const SettingsField& f : settingsFields())
        if (f.kind == Kind::MailText) f.mailText(s) = ini.value(f.section, f.iniKey);
    return s.mail;
}

SettingsChanges changesBetween(const Settings& before, const Settings& after) {
    SettingsChanges c;
    for (size_t i = 0; i < c.doorPhone.size(); ++i)
        c.doorPhone[i] = before.doorPhones[i] != after.doorPhones[i];
    c.connection = before.sip.connection != after.sip.connection;
    c.sip = before.sip != after.sip;
    c.popUp = before.popUp != after.popUp;
    c.recording = before.recording != after.recording;
    // The old check: any of the three boxes, even where the window stays as it was.
    for (size_t i = 1; i < c.doorPhone.size(); ++i)
        c.layout = c.layout || before.doorPhones[i].enabled != after.doorPhones[i].enabled;
    c.language = before.language != after.language;
    return c;
}
