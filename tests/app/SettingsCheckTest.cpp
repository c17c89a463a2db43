// The checks Save makes before anything is written.
#include "app/SettingsCheck.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A configuration as the dialog would hand it over: loopback door phones, peer-to-peer.
SettingsStore loopbackSettings() {
    // The store is given a temporary folder from the test support code as its home, so each call
    // works on its own settings file rather than on a shared one.
    SettingsStore s(testenv::makeTempDir("ini"));
    for (int n = 1; n <= 4; ++n)
        s.setText("DoorPhoneIP" + std::to_string(n) + "Text", "127.0.0." + std::to_string(n));
    // Both SIP addresses are filled in so that cases run in SIP-server mode (item index 1) fail
    // only on the field they change. The table below shows that an empty server address is refused
    // in that mode.
    s.setText("SipServerAdressText", "127.0.0.1");
    s.setText("SipProxyAdressText", "127.0.0.1");
    return s;
}

} // namespace

// Each row gives a text and the verdicts expected from isPortNumber, isIPv4Address and isHostName.
// The port column accepts plain digits from 1 to 65535 only: "65536", "0" and signed forms are
// refused.
TEST(SettingsCheck, AddressesAndPorts) {
    struct Case {
        const char* text;
        bool port, ipv4, host;
    } cases[] = {
        {"80", true, false, false}, // all digits: neither an address nor a name
        {"1", true, false, false},
        {"65535", true, false, false},
        {"65536", false, false, false},
        {"70000", false, false, false},
        {"0", false, false, false},
        {"-1", false, false, false},
        {"+80", false, false, false},
        {"$50", false, false, false},
        {"0x50", false, false, true},
        {"8O", false, false, true},
        {"", false, false, false},
        {" 80", false, false, false},
        {"127.0.0.1", false, true, true},
        {"192.168.1.250", false, true, true},
        {"255.255.255.255", false, true, true},
        {"192.168.1.256", false, false, false},
        {"192.168.1", false, false, false},
        {"1.2.3.4.5", false, false, false},
        {"192.168.001.5", false, false, false}, // read as octal by some resolvers
        {"192.168.1.", false, false, false},
        {"localhost", false, false, true},
        {"door-1.example.org", false, false, true},
        {"-door.example", false, false, false},
        {"door-.example", false, false, false},
        {"door..example", false, false, false},
        {"door_1", false, false, false},
        {"door 1", false, false, false},
        {"http://door", false, false, false},
        {"door:80", false, false, false},
    };
    for (const auto& c : cases) {
        // The text is streamed in quotes so that a failure shows an empty string or a leading
        // blank plainly.
        EXPECT_EQ(isPortNumber(c.text), c.port) << '"' << c.text << '"';
        EXPECT_EQ(isIPv4Address(c.text), c.ipv4) << '"' << c.text << '"';
        // A valid IPv4 address must also pass isHostName, whatever its host column says. The table
        // only needs to mark host for names that are not addresses.
        const bool host = c.host || c.ipv4;
        EXPECT_EQ(isHostName(c.text), host) << '"' << c.text << '"';
    }
    // A 63-letter label followed by ".b" is accepted, while a 64-letter label is refused. This is
    // the 63-character limit DNS puts on a single label.
    EXPECT_TRUE(isHostName(std::string(63, 'a') + ".b"));
    EXPECT_FALSE(isHostName(std::string(64, 'a') + ".b"));
    // A name of 127 + 1 + 126 = 254 characters is refused.
    EXPECT_FALSE(isHostName(std::string(127, 'a') + "." + std::string(126, 'b')));
}

// Each case changes one control of the loopback settings, may check a door-phone box, and sets the
// connection choice. It then expects either no problem, or a problem that points at that control
// and quotes the field name given in the row.
TEST(SettingsCheck, RefusesWhatTheFileOrTheDevicesWouldMisread) {
    struct Case {
        const char* control;
        std::string value;
        const char* enable; // a box to check first, or ""
        int itemIndex;      // RadioGroup1
        const char* field;  // expected in the message; nullptr: accepted
    } cases[] = {
        // Door phone 1 is always in use; 2 to 4 only when enabled.
        {"DoorPhoneVideoPort1Text", "-1", "", 0, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "$50", "", 0, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "70000", "", 0, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "8080", "", 0, nullptr},
        {"DoorPhoneIP1Text", "", "", 0, "\"DoorPhone IP1\""},
        {"DoorPhoneIP1Text", "192.168.1.300", "", 0, "\"DoorPhone IP1\""},
        {"DoorPhoneIP2Text", "1.2.3", "", 0, nullptr},
        {"DoorPhoneIP2Text", "1.2.3", "CheckBox2", 0, "\"DoorPhone IP2\""},
        {"DoorPhoneVideoPort2Text", "8O", "", 0,
         nullptr}, // kept in the store, not written (the file keeps its port)
        {"DoorPhoneVideoPort2Text", "8O", "CheckBox2", 0, "\"Video Port 2\""},
        // Anything the user can reach must survive the file.
        {"DoorPhonePassword4Text", "pa\nss", "CheckBox4", 0, "\"Password 4\""},
        {"DoorPhoneUserName3Text", std::string("us\0er", 6), "CheckBox3", 0, "\"User Name 3\""},
        {"AuthIDText", "id\r", "", 1, "\"Auth. ID\""},
        {"AuthIDText", "id\tx", "", -1, "\"Auth. ID\""},          // no choice leaves the SIP fields reachable
        {"CallPrefixText", "\xC2\x85", "", 1, "\"Call prefix\""}, // NEXT LINE, a C1 control
        {"DoorPhonePassword2Text", "p\x85", "CheckBox2", 0, nullptr}, // Windows-1250 bytes: "p…"
        // What the user cannot reach is not checked: it is written back as it was.
        {"DoorPhonePassword3Text", "pa\x01ss", "", 0, nullptr},
        {"DoorPhoneUserName4Text", " admin", "CheckBox3", 0, nullptr},
        {"DoorPhoneVideoPort4Text", "8O", "", 0, nullptr},
        {"MyPasswordText", "se\x01cret", "", 0, nullptr},
        {"AuthIDText", "id\tx", "", 0, nullptr},
        {"DoorPhoneUserName1Text", "admin ", "", 0, "\"User Name 1\""},
        {"DoorPhonePassword1Text", " secret", "", 0, "\"Password 1\""},
        {"DoorPhonePassword1Text", "se cret", "", 0, nullptr},
        {"DoorPhoneUserName1Text", "Jiří", "", 0, nullptr},
        {"AVIDirectory", "/rec\n[global]", "", 0, "\"Record dir\""},
        {"Language", "E\nN", "", 0, "\"Language\""},
        // The register command takes blank-separated values; they matter in SIP-server mode only.
        {"MyIdentityText", "10 1", "", 0, nullptr},
        {"MyIdentityText", "10 1", "", 1, "\"My identity\""},
        {"MyIdentityText", "", "", 1, "\"My identity\""},
        {"MyPasswordText", "7wr tzm3", "", 1, "\"My password\""},
        {"MyPasswordText", "", "", 1, nullptr},
        {"CallPrefixText", "0 0", "", 1, "\"Call prefix\""},
        {"SipServerAdressText", "", "", 1, "\"SIP server adress\""},
        {"SipServerAdressText", "", "", 0, nullptr},
        {"SipProxyAdressText", "pbx host", "", 1, "\"SIP proxy adress\""},
        {"SipProxyAdressText", "pbx.local", "", 1, nullptr},
        {"SipServerAdressText", "sip:pbx.example.org:5080", "", 1, nullptr},
        {"SipServerAdressText", "pbx\x01", "", 1, "\"SIP server adress\""},
        {"AuthIDText", "a b", "", 1, nullptr},
    };
    // Each case starts from a fresh store, so a value set by one row cannot carry over into the
    // next.
    for (const auto& c : cases) {
        SettingsStore s = loopbackSettings();
        s.setText(c.control, c.value);
        // An empty enable string has a NUL as its first character, so rows with "" check no box.
        if (*c.enable) s.setChecked(c.enable, true);
        // Item index 0 is peer-to-peer and 1 is SIP server, as in the dialog's connection group.
        // The value -1 means neither is chosen.
        s.setItemIndex(c.itemIndex);
        // checkSettings returns something that tests false when the settings pass. Otherwise it
        // exposes the offending control and the message text.
        const auto p = checkSettings(s);
        // The control and its quoted value label every failure, because one table row alone does
        // not identify the case.
        const std::string what = std::string(c.control) + "=\"" + c.value + "\"";
        if (!c.field) {
            // When a value that should pass is refused, the refusal's message is printed to
            // explain why.
            EXPECT_FALSE(p) << what << ": " << (p ? p->message : "");
            continue;
        }
        // ASSERT ends the whole test at the first missing refusal, since p is dereferenced on the
        // next lines.
        ASSERT_TRUE(p) << what;
        // The problem must name the edited control itself; the dialog moves the focus to that
        // control.
        EXPECT_EQ(p->control, c.control) << what;
        // Only the quoted field name is looked for in the message, so the wording around it can
        // change without breaking these cases.
        EXPECT_NE(p->message.find(c.field), std::string::npos) << what << ": " << p->message;
    }
}

// Two values are bad here: the snapshot folder holds a newline, and video port 1 is 0. The check
// stops at the first control in the dialog's order, so the port is reported even though the folder
// value was set first.
TEST(SettingsCheck, TheFirstProblemInTheDialogsOrderIsReported) {
    SettingsStore s = loopbackSettings();
    s.setText("JPGDirectory", "x\n");
    s.setText("DoorPhoneVideoPort1Text", "0");
    const auto p = checkSettings(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->control, "DoorPhoneVideoPort1Text");
    // As a baseline, the loopback settings with nothing changed must pass.
    EXPECT_FALSE(checkSettings(loopbackSettings())) << "the defaults with loopback addresses pass";
}

// The translation function upper-cases the ASCII letters of each English text and records every
// text it is asked for. This shows which parts of the message come from translation.
TEST(SettingsCheck, TheMessageIsMadeOfTheTextsItIsGiven) {
    SettingsStore s = loopbackSettings();
    s.setText("DoorPhoneVideoPort2Text", "0");
    s.setChecked("CheckBox2", true);
    std::vector<std::string> asked;
    const SettingsTexts upper([&asked](const std::string& english) {
        asked.push_back(english);
        std::string t = english;
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return t;
    });
    const auto p = checkSettings(s, upper);
    ASSERT_TRUE(p);
    // Both the quoted field name and the sentence around it come out upper-cased. This shows the
    // whole message is assembled from translated pieces.
    EXPECT_EQ(p->message, "\"VIDEO PORT 2\" MUST BE A PORT NUMBER FROM 1 TO 65535.");
    // Every text the check asks for must be listed in settingsCheckTexts(), the list the language
    // files carry. A new message text that is missing from that list fails here.
    for (const std::string& text : asked)
        EXPECT_NE(std::find(settingsCheckTexts().begin(), settingsCheckTexts().end(), text),
                  settingsCheckTexts().end())
            << "asked for a text the language files do not carry: " << text;
    // With no translation passed in, the same problem is worded in the English texts themselves.
    EXPECT_EQ(checkSettings(s)->message, "\"Video Port 2\" must be a port number from 1 to 65535.")
        << "without a translation: English";
    // settingsFieldName gives the label text with its trailing colon, translated. Messages quote
    // the field name without the colon, as "\"DoorPhone IP1\"" in the cases above shows.
    EXPECT_EQ(settingsFieldName("DoorPhoneIP3Text", upper), "DOORPHONE IP3:");
}

// prepareFolders checks the record folder and, when its box is checked, creates it. An empty value
// is replaced by a default folder.
TEST(SettingsCheck, FoldersInUseMustBeWritableFolders) {
    const std::string dir = testenv::makeTempDir("folders");
    // A plain file inside the temporary folder is the obstacle. A path through it cannot be
    // created ("Not a directory"), and the path itself is a file, not a folder.
    testenv::writeFile(dir + "/file", "x");
    // The default folder lies under the Documents folder in $HOME, so the expected path is built
    // from the same variable.
    const std::string docs = std::string(std::getenv("HOME")) + "/Documents/VELNORA Manager";
    struct Case {
        const char* value;
        bool inUse;
        const char* expected; // a part of the message, or nullptr: accepted
        std::string after;    // the folder value afterwards
    } cases[] = {
        {"", false, nullptr, docs + "/Record"}, // the default folder, created
        {"", true, nullptr, docs + "/Record"},
        {"/new/a/b", false, nullptr, "/new/a/b"},      // not in use: taken as typed, nothing created
        {"@/made/here", true, nullptr, "@/made/here"}, // created with its parents
        {"@/file/sub", true, "cannot be created: Not a directory", ""},
        {"@/file", true, "is a file, not a folder", ""},
        {"relative/rec", true, "full folder path", ""},
    };
    for (auto& c : cases) {
        std::string value = c.value, after = c.after;
        // A leading '@' stands for the temporary folder, so the table can stay static. rfind('@',
        // 0) == 0 is a starts-with test.
        if (value.rfind('@', 0) == 0) value = dir + value.substr(1);
        if (after.rfind('@', 0) == 0) after = dir + after.substr(1);
        SettingsStore s = loopbackSettings();
        s.setText("AVIDirectory", value);
        s.setChecked("SaveToAVI", c.inUse);
        // prepareFolders may rewrite AVIDirectory in the store, which is why the value is read
        // back afterwards and compared with the after column.
        const auto p = prepareFolders(s);
        if (!c.expected) {
            EXPECT_FALSE(p) << value << ": " << (p ? p->message : "");
            // An empty value becomes the default Record path whether or not the box is checked, as
            // the first two rows expect.
            EXPECT_EQ(s.text("AVIDirectory"), after) << value;
            struct stat st {};
            if (c.inUse) {
                // A folder that is in use must exist once prepareFolders returns, whether it was
                // there before or was just created.
                ASSERT_EQ(::stat(after.c_str(), &st), 0) << after;
                // The mode is checked only for folders made under the temporary folder. A default
                // folder under $HOME may already exist with a mode set elsewhere.
                if (value.rfind(dir, 0) == 0) {
                    // Masking with 0777 keeps only the permission bits. For example, 040700 & 0777
                    // gives 0700: read, write and search for the owner alone.
                    EXPECT_EQ(st.st_mode & 0777, 0700u) << after << ": made here, owner only";
                }
            }
            continue;
        }
        ASSERT_TRUE(p) << value;
        // A refused folder points at the AVIDirectory control, quotes "Record dir", and contains
        // the row's reason. "Not a directory" is the system's text for that error.
        EXPECT_EQ(p->control, "AVIDirectory");
        EXPECT_NE(p->message.find("\"Record dir\""), std::string::npos) << p->message;
        EXPECT_NE(p->message.find(c.expected), std::string::npos) << p->message;
    }
    struct stat st {};
    // "/new/a/b" was taken as typed while not in use, so nothing may exist at that path.
    EXPECT_NE(::stat("/new/a/b", &st), 0);

    // The snapshot folder follows the same rules. When in use, a path under a file is refused and
    // reported against JPGDirectory as "Snapshot dir".
    SettingsStore s = loopbackSettings();
    s.setText("JPGDirectory", dir + "/file/snap");
    s.setChecked("SaveToJPG", true);
    const auto p = prepareFolders(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->control, "JPGDirectory");
    EXPECT_NE(p->message.find("\"Snapshot dir\""), std::string::npos) << p->message;
}

// isSipAddress accepts a host, IPv4 or bracketed IPv6 address with an optional port, optionally
// wrapped as a sip: or sips: URI with parameters. sipAddressHost reduces an accepted text to its
// host and port.
TEST(SettingsCheck, SipServerAndProxyTakeWhatSipTakes) {
    struct Case {
        const char* text;
        const char* host; // sipAddressHost; nullptr: refused
    } cases[] = {
        {"192.168.1.5", "192.168.1.5"},
        {"192.168.1.5:5080", "192.168.1.5:5080"},
        {"pbx.example.org", "pbx.example.org"},
        {"pbx.example.org:5080", "pbx.example.org:5080"},
        {"localhost:5060", "localhost:5060"},
        {"sip:pbx.example.org", "pbx.example.org"},
        {"SIP:pbx.example.org:5080", "pbx.example.org:5080"},
        {"sips:pbx.example.org", "pbx.example.org"},
        {"sip:pbx.example.org;transport=tcp", "pbx.example.org"},
        {"sip:192.168.1.5;lr;transport=udp", "192.168.1.5"},
        {"[fd00::5]", "[fd00::5]"},
        {"[fd00::5]:5080", "[fd00::5]:5080"},
        {"[::ffff:192.168.1.5]", "[::ffff:192.168.1.5]"},
        {"sip:[fd00::5]:5061", "[fd00::5]:5061"},
        {"sip:5060", "sip:5060"}, // the host "sip" at port 5060
        {"", nullptr},
        {" pbx", nullptr},
        {"pbx ", nullptr},
        {"pbx host", nullptr},
        {"pbx\t", nullptr},
        {"pbx\x01", nullptr},
        {"192.168.1.5:", nullptr},
        {"192.168.1.5:0", nullptr},
        {"192.168.1.5:65536", nullptr},
        {"192.168.1.5:50 80", nullptr},
        {"pbx:5060:5060", nullptr},
        {"192.168.1.256", nullptr},
        {"fd00::5", nullptr}, // IPv6 only in brackets
        {"[fd00::5", nullptr},
        {"[fd00::5]:", nullptr},
        {"[fd00::g]", nullptr},
        {"[fd00::5%eth0]", nullptr},
        {"[192.168.1.5]", nullptr},
        {"[]", nullptr},
        {"sip:", nullptr},
        {"sip:pbx host", nullptr},
        {"sip:101@pbx.example.org", nullptr}, // an address, not an account
        {"sip:pbx;", nullptr},
        {"sip:pbx;transport=tcp x", nullptr},
        {"sip:pbx;x=%20", nullptr},
        {"sip:pbx;x=%0a", nullptr},
        {"http://pbx", nullptr},
        {"pbx_1", nullptr},
    };
    for (const auto& c : cases) {
        // A text is expected to be accepted exactly when its row gives a host.
        EXPECT_EQ(isSipAddress(c.text), c.host != nullptr) << '"' << c.text << '"';
        if (c.host) {
            // The expected hosts show the scheme ("sip:", "SIP:", "sips:") and every ";" parameter
            // being dropped, while the port and the IPv6 brackets stay.
            EXPECT_EQ(sipAddressHost(c.text), c.host) << '"' << c.text << '"';
        }
    }
}

// checkSettings(edited, before) compares with the values as loaded. Only a value that differs from
// its loaded form is held to MaxEditedValueLength.
TEST(SettingsCheck, OnlyAnEditedValueIsBoundInLength) {
    const std::string longValue(40000, 'a');
    SettingsStore before = loopbackSettings();
    before.setText("DoorPhoneUserName1Text", longValue);
    SettingsStore edited = before;
    // The 40000-character name is the same in both stores, so it counts as read from the file and
    // passes.
    EXPECT_FALSE(checkSettings(edited, before)) << "a long value read from the file is kept";
    // 4096 characters of two bytes each are within the bound; one more is not.
    std::string atBound;
    // This makes 8192 bytes but 4096 characters, so the bound counts characters, not bytes.
    for (size_t i = 0; i < MaxEditedValueLength; ++i)
        atBound += "\xC3\xA1";
    edited.setText("DoorPhonePassword1Text", atBound);
    EXPECT_FALSE(checkSettings(edited, before));
    // One more ASCII letter makes 4097 characters, one over the bound.
    edited.setText("DoorPhonePassword1Text", atBound + "a");
    const auto p = checkSettings(edited, before);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->control, "DoorPhonePassword1Text");
    // The message gives both the counted length and the bound.
    EXPECT_NE(p->message.find("\"Password 1\" is 4097 characters long; at most 4096 can be saved."),
              std::string::npos)
        << p->message;
}

// keepUnreachableStorable looks at fields the user cannot reach in the current mode. An edited
// value there that cannot be stored is set back to its loaded value; a storable edit is kept.
TEST(SettingsCheck, AnUnreachableValueTheFileCannotKeepReturnsToItsStoredValue) {
    SettingsStore before = loopbackSettings();
    // Door phone 3 is not checked, so its password is unreachable. A control character read from
    // the file is kept there.
    before.setText("DoorPhonePassword3Text", "pa\x01ss"); // as read from the file
    before.setText("MyIdentityText", "101");
    SettingsStore edited = before;
    // The length of 3 keeps the embedded NUL in the string.
    edited.setText("AuthIDText", std::string("x\0y", 3)); // set by code while peer-to-peer
    // A trailing blank makes the call prefix unstorable. "0 0" is refused for this field in
    // SIP-server mode.
    edited.setText("CallPrefixText", "0 ");               // edited, then peer-to-peer chosen
    edited.setText("MyIdentityText", "202");              // the same, and storable
    // 5000 characters is over the 4096 bound, and door phone 4 is not enabled.
    edited.setText("DoorPhoneIP4Text", std::string(5000, 'a'));
    keepUnreachableStorable(edited, before);
    EXPECT_EQ(edited.text("AuthIDText"), before.text("AuthIDText"));
    EXPECT_EQ(edited.text("CallPrefixText"), before.text("CallPrefixText"));
    EXPECT_EQ(edited.text("MyIdentityText"), "202") << "a storable value is saved as edited";
    EXPECT_EQ(edited.text("DoorPhoneIP4Text"), before.text("DoorPhoneIP4Text"));
    // Unchanged from before, so it is left alone even though it holds a control character.
    EXPECT_EQ(edited.text("DoorPhonePassword3Text"), "pa\x01ss") << "an unchanged value is left alone";
    // After the reverts, nothing is left to block Save.
    EXPECT_FALSE(checkSettings(edited, before));

    // Reachable values are the user's to correct: they stay and are refused.
    edited.setItemIndex(1);
    // With item index 1 the SIP fields are reachable. The same NUL value is then kept as the
    // user's to correct, and checkSettings refuses it.
    edited.setText("AuthIDText", std::string("x\0y", 3));
    keepUnreachableStorable(edited, before);
    EXPECT_EQ(edited.text("AuthIDText"), std::string("x\0y", 3));
    ASSERT_TRUE(checkSettings(edited, before));
    EXPECT_EQ(checkSettings(edited, before)->control, "AuthIDText");
}
