/*
 * Tests for SettingsStore, which loads and saves the settings file in the folder given to its
 * constructor. Each test builds a fresh temporary folder with testenv and, where needed, writes a
 * file there. It then constructs the store and calls load() before reading controls by name (text,
 * checked, itemIndex) or the typed value(). save() takes the language to write and can also report
 * an error text and an unreadable flag. The tests cover defaults and parsing edge cases, keeping a
 * Windows-written file's bytes and key order, file modes, change detection, the control-to-field
 * table and the e-mail account section.
 */
#include "app/SettingsStore.h"
#include "FilePermissions.h"
#include "app/LogMail.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The store is expected to keep its file directly in the folder it was given, under this fixed
// name.
std::string iniFile(const std::string& dir) {
    return dir + "/VELNORA_Manager.ini";
}

} // namespace

// With no file present, load() yields the defaults and creates the documents folder and its Record
// and Snapshot subfolders, each with mode 0700.
TEST(SettingsStore, FirstStartGivesTheDefaultsAndCreatesTheFolders) {
    const std::string dir = testenv::makeTempDir();
    SettingsStore s(dir);
    s.load();
    EXPECT_EQ(s.text("DoorPhoneIP1Text"), "192.168.1.250");
    EXPECT_EQ(s.text("DoorPhoneVideoPort1Text"), "80");
    EXPECT_EQ(s.text("DoorPhoneUserName1Text"), "");
    EXPECT_EQ(s.text("DoorPhoneIP4Text"), "192.168.1.253");
    EXPECT_FALSE(s.checked("CheckBox2"));
    EXPECT_FALSE(s.checked("CheckBox3"));
    EXPECT_FALSE(s.checked("CheckBox4"));
    // Index 0 is the radio group's default choice, so setting index 1 elsewhere always counts as a
    // change.
    EXPECT_EQ(s.itemIndex(), 0);
    EXPECT_EQ(s.text("Language"), "EN");
    EXPECT_EQ(s.text("MyPasswordText"), "7wrtzm3");
    EXPECT_FALSE(s.checked("PopUpCall"));
    EXPECT_FALSE(s.checked("SaveToAVI"));
    // The expected folders follow HOME, so with HOME=/home/a the record folder is
    // /home/a/Documents/VELNORA Manager/Record.
    const std::string docs = std::string(std::getenv("HOME")) + "/Documents/VELNORA Manager";
    EXPECT_EQ(s.text("AVIDirectory"), docs + "/Record");
    EXPECT_EQ(s.text("JPGDirectory"), docs + "/Snapshot");
    struct stat st {};
    // The empty leaf checks the parent folder itself.
    for (const char* leaf : {"", "/Record", "/Snapshot"}) { // made here, for pictures of visitors
        ASSERT_EQ(::stat((docs + leaf).c_str(), &st), 0) << leaf;
        // Masking with 0777 drops the file-type bits so that only the permission bits are
        // compared.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << leaf;
    }
}

// Table-driven test: each case loads a one-line [global] section and checks one control. A "#"
// text switches the check from text to the check state or radio index.
TEST(SettingsStore, EdgeCasesOfReading) {
    struct Case {
        const char* line;
        const char* control;
        std::string text; // expected text, or
        int boolOrIndex;  // expected check state / choice when text is "#"
    } cases[] = {
        {"RemoteDoorVideoPort1=8O", "DoorPhoneVideoPort1Text", "8O", 0}, // a letter O is kept as typed
        {"PhoneConnection=2", "RadioGroup1", "#", 1},
        {"PhoneConnection=-1", "RadioGroup1", "#", -1},
        {"PhoneConnection=abc", "RadioGroup1", "#", 0},
        {"PopUp=yes", "PopUpCall", "#", 0},
        {"PopUp=2", "PopUpCall", "#", 1},
        {"CheckBox2= 1 ", "CheckBox2", "#", 1},
        {"RemoteDoorPhoneIP1=", "DoorPhoneIP1Text", "", 0}, // empty value is empty, not the default
        {"callprefix=  9 ", "CallPrefixText", "9", 0},
        {"CheckBox3=1", "CheckBox3", "#", 0}, // door phone 3 only with door phone 2
    };
    // The table shows these rules: PhoneConnection=2 gives index 1, -1 stays -1 and "abc" gives 0.
    // PopUp=yes reads as unchecked and 2 as checked. Blanks around a key or value are trimmed, and
    // key case is ignored. Each case gets a fresh folder so that no earlier file leaks in.
    for (const auto& c : cases) {
        const std::string dir = testenv::makeTempDir();
        // CR LF line ends match a file written on Windows.
        testenv::writeFile(iniFile(dir), std::string("[global]\r\n") + c.line + "\r\n");
        SettingsStore s(dir);
        s.load();
        if (c.text == "#") {
            // RadioGroup1 is read through itemIndex(). Check boxes are mapped to 0 or 1 so that
            // both kinds compare as ints.
            int got =
                std::string(c.control) == "RadioGroup1" ? s.itemIndex() : (s.checked(c.control) ? 1 : 0);
            EXPECT_EQ(got, c.boolOrIndex) << c.line;
        } else {
            EXPECT_EQ(s.text(c.control), c.text) << c.line;
        }
    }
}

// Garbage bytes, and a folder where the file should be, must both leave load() with the defaults
// instead of failing.
TEST(SettingsStore, UnreadableOrMalformedFileGivesDefaults) {
    const std::string dir = testenv::makeTempDir();
    // The explicit length makes the string keep its leading NUL byte; the C-string constructor
    // would stop there and write an empty file.
    testenv::writeFile(iniFile(dir), std::string("\x00\xff[glo\nbal]=\n==\n[global\nRemoteDoorPhoneIP1", 34));
    SettingsStore s(dir);
    s.load();
    EXPECT_EQ(s.text("DoorPhoneIP1Text"), "192.168.1.250");
    const std::string dir2 = testenv::makeTempDir();
    ::mkdir(iniFile(dir2).c_str(), 0700); // a folder where the file should be
    SettingsStore s2(dir2);
    s2.load();
    EXPECT_EQ(s2.text("DoorPhoneVideoPort1Text"), "80");
}

// Saving must keep the other section and the unknown key, write the edits, and add any missing
// keys in the table's order.
TEST(SettingsStore, SaveWritesEveryKeyInOrderAndKeepsAPortThatIsNotANumber) {
    const std::string dir = testenv::makeTempDir();
    testenv::writeFile(iniFile(dir),
                       "[keep]\r\nthis=1\r\n[global]\r\nRemoteDoorVideoPort2=8080\r\nUnknown=x\r\n");
    SettingsStore s(dir);
    s.load();
    // Port 2 is already in the file, and the non-numeric edit leaves the file's 8080 in place.
    // Port 1 is absent from the file, so "$50" is written exactly as given.
    s.setText("DoorPhoneVideoPort2Text", "8O8O");
    s.setText("DoorPhoneVideoPort1Text", "$50");
    // An emptied recording folder is not saved as an empty value; the file only has to hold
    // something non-empty.
    s.setText("AVIDirectory", "");
    s.setItemIndex(1);
    s.setChecked("CheckBox3", true);
    // The language passed to save() is what lands under Language, here CZ.
    ASSERT_TRUE(s.save("CZ"));
    // IniProfile re-reads the written file on its own, independently of the store.
    IniProfile ini;
    ASSERT_TRUE(ini.loadFile(iniFile(dir)));
    EXPECT_EQ(ini.readString("global", "RemoteDoorVideoPort2", ""), "8080") << "the previous port stays";
    EXPECT_EQ(ini.readString("global", "RemoteDoorVideoPort1", ""), "$50");
    EXPECT_EQ(ini.readString("global", "PhoneConnection", ""), "1");
    EXPECT_EQ(ini.readString("global", "CheckBox3", ""), "1");
    EXPECT_EQ(ini.readString("global", "Language", ""), "CZ");
    EXPECT_FALSE(ini.readString("global", "AVIDirectory", "").empty());
    EXPECT_EQ(ini.readString("keep", "this", ""), "1");
    EXPECT_EQ(ini.readString("global", "Unknown", ""), "x");

    // Keys follow the table's order (those added after the ones already present).
    const std::string text = ini.text();
    // Each key found must sit after the previous one. Searching for CR LF plus key plus "="
    // anchors the match to a line start, so a key that is the tail of a longer key's name cannot
    // match inside it.
    size_t last = 0;
    for (const auto& k : settingsFields()) {
        // This key was already in the file, so it keeps its old place instead of following the
        // table's order.
        if (std::string(k.iniKey) == "RemoteDoorVideoPort2") continue; // was in the file before
        if (k.kind == SettingsField::Kind::MailText) continue;         // written only when the file has it
        size_t pos = text.find("\r\n" + std::string(k.iniKey) + "=");
        ASSERT_NE(pos, std::string::npos) << k.iniKey;
        EXPECT_GT(pos, last) << k.iniKey;
        last = pos;
    }
    struct stat st {};
    // This only confirms that the saved file exists.
    ASSERT_EQ(::stat(iniFile(dir).c_str(), &st), 0);
}

// A file the store creates gets mode 0600. A save into a folder that does not exist returns false,
// with or without the error out-parameter.
TEST(SettingsStore, NewFileIsPrivateAndAFailedSaveLeavesTheOldFile) {
    const std::string dir = testenv::makeTempDir();
    SettingsStore s(dir);
    s.load();
    ASSERT_TRUE(s.save("EN"));
    struct stat st {};
    ASSERT_EQ(::stat(iniFile(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The folder never exists, so load() gives defaults and save() has nowhere to write.
    SettingsStore missing(dir + "/no-such-folder");
    missing.load();
    EXPECT_FALSE(missing.save("EN"));
    std::string why;
    EXPECT_FALSE(missing.save("EN", &why));
    // The out-parameter receives the system's text for the failing open, which is the strerror
    // text for ENOENT.
    EXPECT_EQ(why, "No such file or directory");
}

// Values are the file's raw bytes, never converted. A save rewrites only the line that changed,
// and a later save with no edits writes the same bytes again.
TEST(SettingsStore, AFileFromAWindowsDeskKeepsItsBytesWhereNothingChanged) {
    const std::string dir = testenv::makeTempDir();
    // Windows-1250: "Tomáš" and "příliš"; a line with blanks and another key case; another section.
    const std::string original = "[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\n"
                                 "RemoteDoorPhoneUserName1=Tom\xE1\x9A\r\n"
                                 "RemoteDoorPhonePassword1=p\xF8\xEDli\x9A\r\n"
                                 "  callprefix =  0# \r\nPopUp=yes\r\nPhoneConnection=2\r\n"
                                 "[LogMail]\r\nPassword=m\xE1il\r\n";
    testenv::writeFile(iniFile(dir), original);
    SettingsStore s(dir);
    s.load();
    EXPECT_EQ(s.text("DoorPhoneUserName1Text"), "Tom\xE1\x9A") << "the value is the file's bytes";
    EXPECT_EQ(s.text("DoorPhonePassword1Text"), "p\xF8\xEDli\x9A");
    s.setText("DoorPhoneIP1Text", "127.0.0.2");
    // This key is missing from the file, so the save adds a new line for it with the edited bytes
    // as they are.
    s.setText("DoorPhoneUserName2Text", "Ji\xC5\x99\xC3\xAD"); // "Jiří" as edited: UTF-8
    ASSERT_TRUE(s.save("EN"));
    const std::string saved = testenv::readFile(iniFile(dir));
    // Every line but the edited one is there byte for byte, in its place.
    std::string expected = original;
    expected.replace(expected.find("127.0.0.1"), 9, "127.0.0.2");
    // Everything before [LogMail] must match exactly. The added UserName2 line may fall after that
    // head, so only its presence is checked.
    const std::string head = expected.substr(0, expected.find("[LogMail]"));
    EXPECT_EQ(saved.substr(0, head.size()), head);
    EXPECT_NE(saved.find("\r\n[LogMail]\r\nPassword=m\xE1il\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nRemoteDoorPhoneUserName2=Ji\xC5\x99\xC3\xAD\r\n"), std::string::npos);
    SettingsStore again(dir);
    again.load();
    EXPECT_EQ(again.text("DoorPhoneUserName1Text"), "Tom\xE1\x9A");
    // PhoneConnection=2 in the file loads as index 1, as in the edge-case table.
    EXPECT_EQ(again.itemIndex(), 1);
    // Blanks around both key and value are dropped when reading, though the original line was kept
    // byte for byte on save.
    EXPECT_EQ(again.text("CallPrefixText"), "0#");
    ASSERT_TRUE(again.save("EN"));
    // Comparing with the first save proves that reloading and saving again is idempotent.
    EXPECT_EQ(testenv::readFile(iniFile(dir)), saved) << "a save without changes changes nothing";
}

// Three editor formats: UTF-8 with BOM, UTF-16LE with BOM, and bare CR line ends. Each must load
// the same values, and its save must start with a plain CR LF [global] block.
TEST(SettingsStore, FilesFromWindowsEditorsLoadAndSaveKeepsOneGlobalSection) {
    const std::string body = "[global]\r\nRemoteDoorPhoneIP1=127.0.0.7\r\nRemoteDoorVideoPort1=8081\r\n";
    std::string utf16le = "\xFF\xFE";
    // Appending a zero byte after each char gives UTF-16LE only because the body is pure ASCII.
    for (char c : body)
        utf16le += std::string(1, c) + '\0';
    std::string cr = body;
    // Erasing the byte after each CR removes its LF. The search restarts each time, and the loop
    // ends when no CR LF pair is left.
    for (size_t at; (at = cr.find("\r\n")) != std::string::npos;)
        cr.erase(at + 1, 1);
    for (const std::string& bytes : {"\xEF\xBB\xBF" + body, utf16le, cr}) {
        const std::string dir = testenv::makeTempDir();
        testenv::writeFile(iniFile(dir), bytes);
        SettingsStore s(dir);
        s.load();
        EXPECT_EQ(s.text("DoorPhoneIP1Text"), "127.0.0.7");
        EXPECT_EQ(s.text("DoorPhoneVideoPort1Text"), "8081");
        s.setText("DoorPhoneVideoPort1Text", "8082");
        ASSERT_TRUE(s.save("EN"));
        const std::string saved = testenv::readFile(iniFile(dir));
        // rfind with position 0 is a starts-with test: the saved file must begin with the block,
        // so no BOM or UTF-16 remains.
        EXPECT_EQ(saved.rfind("[global]\r\nRemoteDoorPhoneIP1=127.0.0.7\r\nRemoteDoorVideoPort1=8082\r\n", 0),
                  0u)
            << saved;
        // The search starts at 1 so the leading [global] is not counted, which catches a second
        // section appended on save.
        EXPECT_EQ(saved.find("[global]", 1), std::string::npos) << "one [global]: " << saved;
    }
}

// The file is made write-only, so save() cannot read it back first. It must fail, set the
// unreadable flag and the error text, and leave the file's bytes untouched.
TEST(SettingsStore, AFileThatCannotBeReadIsNeverRewritten) {
    const std::string dir = testenv::makeTempDir();
    const std::string original = "[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\n[LogMail]\r\nPassword=mail\r\n";
    testenv::writeFile(iniFile(dir), original);
    SettingsStore s(dir);
    s.load();
    ASSERT_EQ(::chmod(iniFile(dir).c_str(), 0200), 0);
    s.setText("DoorPhoneIP1Text", "127.0.0.2");
    std::string why;
    bool unreadable = false;
    {
        // asUser lives only in this block, so it covers just the failing save.
        ObeyFileModes asUser;
        EXPECT_FALSE(s.save("EN", &why, &unreadable));
    }
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(why, "Permission denied");
    // Restoring read permission is needed so that the test itself can read the file back.
    ASSERT_EQ(::chmod(iniFile(dir).c_str(), 0600), 0);
    EXPECT_EQ(testenv::readFile(iniFile(dir)), original);
}

// load() narrows a file others can read to 0600 and logs one line naming the path and the old
// mode. Later loads and saves log nothing more until the mode widens again.
TEST(SettingsStore, AFileOthersCanReadIsNarrowedOnceWithALogLine) {
    const std::string dir = testenv::makeTempDir();
    testenv::writeFile(iniFile(dir), "[global]\r\nMyPassword=secret\r\n");
    ASSERT_EQ(::chmod(iniFile(dir).c_str(), 0644), 0);
    std::vector<std::string> lines;
    SettingsStore s(dir);
    // The log callback captures the vector by reference so that the test can count the lines the
    // store emits.
    s.log = [&lines](const std::string& line) { lines.push_back(line); };
    s.load();
    struct stat st {};
    ASSERT_EQ(::stat(iniFile(dir).c_str(), &st), 0);
    // The 07777 mask also covers the setuid, setgid and sticky bits, so these must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(iniFile(dir)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("0644"), std::string::npos) << lines[0];
    s.load();
    ASSERT_TRUE(s.save("EN"));
    EXPECT_EQ(lines.size(), 1u) << "once";
    // Widened again while the console runs: the next save writes it owner-only, and says so.
    ASSERT_EQ(::chmod(iniFile(dir).c_str(), 0660), 0);
    ASSERT_TRUE(s.save("EN"));
    ASSERT_EQ(::stat(iniFile(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("0660"), std::string::npos) << lines[1];
}

namespace {
// A whole settings file as a Windows desk wrote it: every key, CR LF,
// Windows-1250 bytes, a section of its own and an unknown key.
const std::string WholeFile = "[global]\r\n"
                              "RemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=8080\r\n"
                              "RemoteDoorPhoneUserName1=Tom\xE1\x9A\r\nRemoteDoorPhonePassword1=p\xF8\xEDli\x9A\r\n"
                              "CheckBox2=1\r\n"
                              "RemoteDoorPhoneIP2=127.0.0.2\r\nRemoteDoorVideoPort2=81\r\n"
                              "RemoteDoorPhoneUserName2=\r\nRemoteDoorPhonePassword2=\r\n"
                              "CheckBox3=1\r\n"
                              "RemoteDoorPhoneIP3=127.0.0.3\r\nRemoteDoorVideoPort3=82\r\n"
                              "RemoteDoorPhoneUserName3=admin\r\nRemoteDoorPhonePassword3=1234\r\n"
                              "CheckBox4=0\r\n"
                              "RemoteDoorPhoneIP4=127.0.0.4\r\nRemoteDoorVideoPort4=80\r\n"
                              "RemoteDoorPhoneUserName4=\r\nRemoteDoorPhonePassword4=\r\n"
                              "SipServerAdress=127.0.0.5\r\nSipProxyAdress=127.0.0.6:5070\r\n"
                              "MyIdentity=101\r\nMyPassword=7wrtzm3\r\nCallPrefix=0#\r\nAuthID=\r\n"
                              "PhoneConnection=1\r\nLanguage=\xC8" "e\x9Atina\r\n"
                              "PopUp=1\r\nPopUpAlways=0\r\nSaveToAVI=1\r\nSaveToJPG=0\r\n"
                              "AVIDirectory=C:\\Users\\Public\\Documents\\VELNORA Manager\\Record\r\n"
                              "JPGDirectory=/tmp/snapshots\r\n"
                              "Unknown=kept\r\n"
                              "[LogMail]\r\nHost=127.0.0.1\r\nPassword=m\xE1il\r\n";
} // namespace

// Loading a complete file fills the typed Settings value. Saving it unchanged gives the same
// bytes, and a typed edit changes only its own line.
TEST(SettingsStore, AWholeFileComesBackByteForByteAndFillsTheTypedValue) {
    const std::string dir = testenv::makeTempDir();
    testenv::writeFile(iniFile(dir), WholeFile);
    SettingsStore s(dir);
    s.load();
    const Settings& v = s.value();
    EXPECT_EQ(v.doorPhones[0].userName, "Tom\xE1\x9A");
    EXPECT_EQ(v.doorPhones[1].videoPort, "81");
    EXPECT_TRUE(v.doorPhones[2].enabled);
    EXPECT_FALSE(v.doorPhones[3].enabled);
    EXPECT_EQ(v.layout(), Layout::FourPanels);
    // PhoneConnection=1 in the file maps to the SipServer mode.
    EXPECT_EQ(v.sip.connection, PhoneConnection::SipServer);
    EXPECT_EQ(v.sip.proxyAddress, "127.0.0.6:5070");
    EXPECT_EQ(v.sip.callPrefix, "0#");
    EXPECT_TRUE(v.popUp.onCall);
    EXPECT_FALSE(v.popUp.always);
    EXPECT_TRUE(v.recording.saveToAvi);
    EXPECT_EQ(v.recording.jpgFolder, "/tmp/snapshots");
    EXPECT_EQ(v.language, "\xC8" "e\x9Atina");

    // Saved with the language it holds: nothing changes, not one byte.
    ASSERT_TRUE(s.save(v.language));
    EXPECT_EQ(testenv::readFile(iniFile(dir)), WholeFile);

    // A typed field changes its own line only.
    s.value().doorPhones[1].enabled = false;
    ASSERT_TRUE(s.save(v.language));
    std::string expected = WholeFile;
    // 11 is the length of "CheckBox2=1".
    expected.replace(expected.find("CheckBox2=1"), 11, "CheckBox2=0");
    EXPECT_EQ(testenv::readFile(iniFile(dir)), expected);
}

// changesSince() compares two stores and flags each part that differs. Some edits flag two parts:
// turning door phone 2 on also flags the layout, and SIP server mode flags both connection and
// sip.
TEST(SettingsStore, SaysWhichPartsChanged) {
    struct Case {
        const char* what;
        void (*edit)(Settings&);
        SettingsChanges expected;
    };
    const auto changes = [](std::initializer_list<int> doors, bool connection, bool sip, bool popUp,
                            bool recording, bool layout, bool language) {
        SettingsChanges c;
        for (int d : doors)
            c.doorPhone[static_cast<size_t>(d)] = true;
        // The comma operator chains the assignments into one statement.
        c.connection = connection, c.sip = sip, c.popUp = popUp, c.recording = recording, c.layout = layout,
        c.language = language;
        return c;
    };
    const Case cases[] = {
        {"nothing", [](Settings&) {}, changes({}, false, false, false, false, false, false)},
        {"an address", [](Settings& s) { s.doorPhones[2].address = "127.0.0.9"; },
         changes({2}, false, false, false, false, false, false)},
        {"a password", [](Settings& s) { s.doorPhones[0].password = "x"; },
         changes({0}, false, false, false, false, false, false)},
        {"door phone 2 on", [](Settings& s) { s.doorPhones[1].enabled = true; },
         changes({1}, false, false, false, false, true, false)},
        {"SIP server mode", [](Settings& s) { s.sip.connection = PhoneConnection::SipServer; },
         changes({}, true, true, false, false, false, false)},
        {"the call prefix", [](Settings& s) { s.sip.callPrefix = "9"; },
         changes({}, false, true, false, false, false, false)},
        {"pop-up always", [](Settings& s) { s.popUp.always = true; },
         changes({}, false, false, true, false, false, false)},
        {"the snapshot folder", [](Settings& s) { s.recording.jpgFolder = "/tmp/x"; },
         changes({}, false, false, false, true, false, false)},
        {"the language", [](Settings& s) { s.language = "CZ"; },
         changes({}, false, false, false, false, false, true)},
    };
    for (const Case& c : cases) {
        SettingsStore before(testenv::makeTempDir());
        // after starts as a copy of before, so both hold the defaults (no load() is called). Any
        // difference comes from the edit alone.
        SettingsStore after = before;
        c.edit(after.value());
        const SettingsChanges got = after.changesSince(before);
        EXPECT_EQ(got.doorPhone, c.expected.doorPhone) << c.what;
        EXPECT_EQ(got.connection, c.expected.connection) << c.what;
        EXPECT_EQ(got.sip, c.expected.sip) << c.what;
        EXPECT_EQ(got.popUp, c.expected.popUp) << c.what;
        EXPECT_EQ(got.recording, c.expected.recording) << c.what;
        EXPECT_EQ(got.layout, c.expected.layout) << c.what;
        EXPECT_EQ(got.language, c.expected.language) << c.what;
        // any() must be true exactly when some part changed, so only the "nothing" case expects
        // false.
        EXPECT_EQ(got.any(), std::string(c.what) != "nothing") << c.what;
    }
}

// For each field in settingsFields(), one field is changed through its own kind's setter. The test
// then checks that exactly one field differs from the defaults.
TEST(SettingsStore, EveryControlNameReachesItsOwnField) {
    // Each field of the table is one field of the value: setting it by its
    // control name changes that field and no other.
    for (const SettingsField& f : settingsFields()) {
        SettingsStore s(testenv::makeTempDir());
        const Settings before = s.value();
        switch (f.kind) {
        case SettingsField::Kind::Text:
        case SettingsField::Kind::PortText:
            s.setText(f.control, "changed");
            EXPECT_EQ(s.text(f.control), "changed") << f.control;
            break;
        case SettingsField::Kind::Bool:
            s.setChecked(f.control, !s.checked(f.control));
            break;
        case SettingsField::Kind::Choice:
            s.setItemIndex(1);
            break;
        case SettingsField::Kind::MailText:
            // mailText returns a reference into the value, so assigning through it edits the mail
            // field in place.
            f.mailText(s.value()) = "changed";
            break;
        }
        int differing = 0;
        for (const SettingsField& g : settingsFields()) {
            // b copies s but has the value reset to the defaults. Comparing b with s field by
            // field counts what the edit changed.
            SettingsStore b(s);
            b.value() = before;
            // Only fields with a text accessor are compared as text, and likewise flags and mail
            // text below. Each field is therefore counted under its own kind.
            if (g.text && b.text(g.control) != s.text(g.control)) ++differing;
            if (g.flag && b.checked(g.control) != s.checked(g.control)) ++differing;
            if (g.kind == SettingsField::Kind::Choice && b.itemIndex() != s.itemIndex()) ++differing;
            if (g.mailText && g.mailText(b.value()) != g.mailText(s.value())) ++differing;
        }
        EXPECT_EQ(differing, 1) << f.iniKey;
    }
}

// A desk's whole settings file: [global], the e-mail account's [LogMail]
// section (a key in another letter case, a Windows-1250 password, an address
// in angle brackets, keys left out) and a section of its own.
TEST(SettingsStore, TheEmailAccountIsPartOfTheSettingsAndTheFileComesBackByteForByte) {
    // VN_FIXTURES_DIR is joined to the literal at compile time to form the fixture's path.
    const std::string original = testenv::readFile(VN_FIXTURES_DIR "/settings/VELNORA_Manager.ini");
    ASSERT_NE(original.find("[LogMail]"), std::string::npos);
    const std::string dir = testenv::makeTempDir();
    testenv::writeFile(iniFile(dir), original);
    SettingsStore s(dir);
    s.load();
    const MailSettings& mail = s.value().mail;
    EXPECT_EQ(mail.host, "127.0.0.1");
    EXPECT_EQ(mail.port, "2525");
    EXPECT_EQ(mail.user, "desk") << "the key's letter case is the file's";
    EXPECT_EQ(mail.password, "m\xE1il") << "the file's bytes";
    EXPECT_EQ(mail.to, "<desk-support@localhost>");
    // A key absent from the file leaves from empty, and the save must not add that key.
    EXPECT_FALSE(mail.from) << "a key the file lacks";
    // Converting to the account parses the port as a number, strips the angle brackets, and leaves
    // From at the default account's value when the file lacks it.
    const LogMailAccount account = logMailAccountFrom(mail);
    EXPECT_EQ(account.Port, 2525);
    EXPECT_EQ(account.To, "desk-support@localhost");
    EXPECT_EQ(account.From, LogMailAccount{}.From);

    ASSERT_TRUE(s.save("EN"));
    EXPECT_EQ(testenv::readFile(iniFile(dir)), original) << "nothing changed, nothing written differently";

    // A changed account is written into its own line; the keys the file
    // lacks stay out.
    s.value().mail.password = "new";
    ASSERT_TRUE(s.save("EN"));
    std::string expected = original;
    const std::string oldLine = "Password=m\xE1il";
    expected.replace(expected.find(oldLine), oldLine.size(), "Password=new");
    EXPECT_EQ(testenv::readFile(iniFile(dir)), expected);

    // The e-mail dialog reads the account again at each send.
    std::string edited = original;
    // 9 is the length of "Port=2525".
    edited.replace(edited.find("Port=2525"), 9, "Port=2626");
    testenv::writeFile(iniFile(dir), edited);
    // reloadMail() re-reads the account from the file. It takes the new port and also replaces the
    // unsaved "new" password with the file's bytes.
    s.reloadMail();
    EXPECT_EQ(s.value().mail.port, "2626");
    EXPECT_EQ(s.value().mail.password, "m\xE1il");
}
