// The settings dialog as the user drives it: clicks, typing, Save and Cancel,
// and what reaches the file and the live settings.
#include "app/SettingsDialog.h"
#include "FilePermissions.h"
#include "app/AppUtils.h"
#include "app/LanguageModule.h"
#include "lingo/LingoEngine.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The language engine and lexicons the dialogs are made with; kept for the run.
LanguageModule& language() {
    // The module is made on first use and never deleted, so all tests in the run share one module
    // and its engine. A language picked in one test stays current, which is why the language test
    // switches back to EN at its end.
    static LanguageModule* module = new LanguageModule;
    return *module;
}

// A stem joined with a row number and "Text" gives an edit's object name. For example,
// "DoorPhoneIP" + "3" + "Text" is "DoorPhoneIP3Text".
const char* const DoorPhoneStems[] = {"DoorPhoneIP", "DoorPhoneVideoPort", "DoorPhoneUserName",
                                      "DoorPhonePassword"};
// These edits are enabled only while SIP server is the chosen connection.
const char* const SipEdits[] = {"SipServerAdressText", "SipProxyAdressText", "MyIdentityText",
                                "MyPasswordText",      "AuthIDText",         "CallPrefixText"};

// Every value of a store, for "nothing changed" checks.
std::string dump(const SettingsStore& s) {
    // One line is written per field of settingsFields(), so two dumps are equal exactly when every
    // field matches. Choice fields all print the store's single itemIndex.
    std::string out;
    for (const auto& k : settingsFields()) {
        out += k.control;
        out += '=';
        if (k.kind == SettingsField::Kind::Bool)
            out += s.checked(k.control) ? "1" : "0";
        else if (k.kind == SettingsField::Kind::Choice)
            out += std::to_string(s.itemIndex());
        else
            out += s.text(k.control);
        out += '\n';
    }
    return out;
}

class SettingsForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh folder holding a plain file (an obstacle for the folder cases)
        // and a settings file written from the base configuration.
        dir = testenv::makeTempDir("cfg");
        testenv::writeFile(dir + "/file", "not a folder");
        writeIni(dir, "");
    }
    void TearDown() override {
        // The dialog is destroyed first because it was built on *live and Save writes into that
        // store.
        form.reset();
        live.reset();
    }

    // A loopback configuration with door phone 2 off, peer-to-peer, plus extra
    // lines; an extra line for a key of the configuration takes its line's place.
    void writeIni(const std::string& folder, const std::string& extra) {
        // The lines use CRLF, and the record and snapshot folders lie inside the test's folder.
        std::string base = "[global]\r\nRemoteDoorPhoneIP1=127.0.0.1\r\nRemoteDoorVideoPort1=8081\r\n"
                           "RemoteDoorPhoneIP2=127.0.0.2\r\nRemoteDoorPhoneIP3=127.0.0.3\r\n"
                           "RemoteDoorPhoneIP4=127.0.0.4\r\nSipServerAdress=127.0.0.1\r\n"
                           "SipProxyAdress=127.0.0.1\r\nMyPassword=secret\r\nLanguage=EN\r\n"
                           "AVIDirectory=" +
                           dir + "/rec\r\nJPGDirectory=" + dir + "/snap\r\n";
        // This collects the extra lines whose key is not already in base; they are appended at the
        // end, in the order given.
        std::string rest;
        // The extra text is split at CRLF. A last line without CRLF is taken too, because a
        // missing separator moves start to the end.
        for (size_t start = 0; start < extra.size();) {
            const size_t end = extra.find("\r\n", start);
            const std::string line = extra.substr(start, end - start);
            start = end == std::string::npos ? extra.size() : end + 2;
            const size_t eq = line.find('=');
            // The search includes the leading CRLF and the '=', so "\r\nPassword=" does not hit
            // "MyPassword=secret". A line without '=', such as "[LogMail]", is never matched and
            // is appended.
            const size_t at = eq == std::string::npos ? eq : base.find("\r\n" + line.substr(0, eq + 1));
            if (at == std::string::npos)
                rest += line + "\r\n";
            else
                base.replace(at + 2, base.find("\r\n", at + 2) - at - 2, line);
        }
        testenv::writeFile(folder + "/VELNORA_Manager.ini", base + rest);
    }
    std::string iniFile() const { return live->iniFileName(); }
    std::string ini() const { return testenv::readFile(iniFile()); }

    void makeForm(const std::string& folder = {}) {
        live = std::make_unique<SettingsStore>(folder.empty() ? dir : folder);
        // The file is loaded before the dialog is built, so the dialog starts out showing the
        // loaded values.
        live->load();
        form = std::make_unique<SettingsDialog>(*live, language());
        // The dialog asks for a message box through messageRequested. The test only records the
        // text, so no modal box blocks it.
        QObject::connect(
            form.get(), &SettingsDialog::messageRequested,
            [this](const QString&, const QString& text) { messages.push_back(text.toStdString()); });
        QObject::connect(form.get(), &SettingsDialog::logLine,
                         [this](const std::string& line) { logLines.push_back(line); });
        // Only the number of Send-LOG requests is counted.
        QObject::connect(form.get(), &SettingsDialog::sendLogClicked, [this] { ++sendLogCalls; });
    }
    void showForm() {
        form->show();
        ASSERT_TRUE(form->isVisible());
    }

    QLineEdit* edit(const std::string& name) const {
        auto* e = form->findChild<QLineEdit*>(QString::fromStdString(name));
        // EXPECT rather than ASSERT lets the helper return null. A missing edit then fails again
        // at type()'s ASSERT_TRUE.
        EXPECT_TRUE(e) << name;
        return e;
    }
    QCheckBox* box(const std::string& name) const {
        auto* c = form->findChild<QCheckBox*>(QString::fromStdString(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    // A click where the user would aim: on the box or round mark, or on the button.
    static void click(QAbstractButton* b) {
        ASSERT_TRUE(b);
        // The click lands 6 pixels from the left edge at half height, which is on the box or round
        // mark of a check box or radio button.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    void clickName(const std::string& name) const {
        // Items 0 and 1 of the connection group are the two radio buttons. Returning a void call
        // ends the helper after one click.
        if (name == "Peer-To-Peer") return click(form->connectionChoice()->item(0));
        if (name == "SIP server") return click(form->connectionChoice()->item(1));
        click(box(name));
    }
    // Replaces the edit's text by typing, as a user does.
    static void type(QLineEdit* e, const QString& text) {
        ASSERT_TRUE(e);
        // A disabled edit takes no keys, so typing into one is a test error rather than a silent
        // no-op.
        ASSERT_TRUE(e->isEnabled());
        e->setFocus();
        // Select all followed by Backspace empties the edit the way a user would, before each
        // character is typed as a key.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
        // This confirms that the typed text arrived whole and that no key was lost or refused.
        ASSERT_EQ(e->text(), text);
    }

    std::string dir;
    std::unique_ptr<SettingsStore> live;
    std::unique_ptr<SettingsDialog> form;
    std::vector<std::string> messages;
    std::vector<std::string> logLines;
    int sendLogCalls = 0;
};

} // namespace

TEST_F(SettingsForm, ControlsSitWhereTheDeskExpectsThemUnderTheirNames) {
    makeForm();
    // The dialog has a fixed size; its 499-pixel width is the bound used for each control's right
    // edge below.
    EXPECT_EQ(form->size(), QSize(499, 440));
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->font().family(), "Tahoma");
    // The window title ends with the address getLocalIP returns.
    EXPECT_EQ(form->windowTitle().toStdString(), std::string("VELNORA_Manager_3.6    IP:") + getLocalIP());

    struct Place {
        std::string name;
        // A width of -1 leaves the width unchecked, because only positive widths are compared.
        int x, y, w, h; // h 0: not fixed
        std::string accessible;
    };
    std::vector<Place> places;
    // These are the tops of the four door-phone rows. A row's check box sits 2 pixels lower than
    // its edits.
    const int editTops[] = {27, 73, 115, 157};
    for (int r = 0; r < 4; ++r) {
        const std::string n = std::to_string(r + 1);
        const int t = editTops[r];
        places.push_back({"DoorPhoneIP" + n + "Text", 30, t, 119, 0, "DoorPhone IP" + n + ":"});
        places.push_back({"DoorPhoneVideoPort" + n + "Text", 155, t, 62, 0, "Video Port " + n});
        places.push_back({"DoorPhoneUserName" + n + "Text", 224, t, 103, 0, "User Name " + n});
        places.push_back({"DoorPhonePassword" + n + "Text", 333, t, 103, 0, "Password " + n});
        // Only rows 2 to 4 have a check box; row 1 has none.
        if (r > 0) places.push_back({"CheckBox" + n, 9, t + 2, 24, 17, "Door phone " + n + " enabled"});
    }
    const std::vector<Place> rest = {
        {"RadioGroup1", 8, 184, 141, 128, "Phone connection"},
        {"PopUpCall", 177, 187, -1, 0, "Pop-Up upon call"},
        {"PopUpAlways", 177, 207, -1, 0, "Pop-Up always"},
        {"SaveToAVI", 177, 227, -1, 0, "Save call to Record dir as AVI:"},
        {"AVIDirectory", 177, 248, 309, 0, "Record dir"},
        {"SaveToJPG", 177, 276, -1, 0, "Save call to Snapshot dir as JPG:"},
        {"JPGDirectory", 177, 295, 309, 0, "Snapshot dir"},
        {"SipServerAdressText", 8, 335, 119, 0, "SIP server adress:"},
        {"SipProxyAdressText", 132, 336, 119, 0, "SIP proxy adress:"},
        {"CallPrefixText", 257, 337, 119, 0, "Call prefix:"},
        {"MyIdentityText", 8, 381, 119, 0, "My identity:"},
        {"MyPasswordText", 133, 381, 119, 0, "My password:"},
        {"AuthIDText", 258, 381, 119, 0, "Auth. ID:"},
        {"LangFlagsCombo1", 8, 412, 65, 22, "Language"},
        {"Button1", 94, 410, 118, 25, "Send LOG file"},
        {"Button2", 232, 410, 118, 25, "Save"},
        {"Button3", 368, 410, 118, 25, "Cancel"},
    };
    places.insert(places.end(), rest.begin(), rest.end());
    // insert().second is false for a name already seen, so two controls with the same accessible
    // name fail the test.
    std::set<std::string> accessibleNames;
    for (const Place& p : places) {
        auto* w = form->findChild<QWidget*>(QString::fromStdString(p.name));
        ASSERT_TRUE(w) << p.name;
        EXPECT_EQ(w->x(), p.x) << p.name;
        EXPECT_EQ(w->y(), p.y) << p.name;
        if (p.w > 0) {
            EXPECT_EQ(w->width(), p.w) << p.name;
        }
        if (p.h > 0) {
            EXPECT_EQ(w->height(), p.h) << p.name;
        }
        // geometry().right() is x + width - 1, so 498 keeps each control inside the 499-pixel
        // width.
        EXPECT_LE(w->geometry().right(), 498) << p.name;
        EXPECT_EQ(w->accessibleName().toStdString(), p.accessible) << p.name;
        EXPECT_TRUE(accessibleNames.insert(p.accessible).second) << "twice: " << p.accessible;
    }

    struct Label {
        const char* name;
        int x, y;
        const char* text;
    } labels[] = {
        {"Label9", 30, 8, "DoorPhone IP1:"},      {"Label10", 155, 8, "Video Port:"},
        {"Label13", 224, 8, "User Name:"},        {"Label14", 333, 8, "Password:"},
        {"Label5", 30, 54, "DoorPhone IP2:"},     {"Label8", 155, 54, "Video Port:"},
        {"Label15", 224, 54, "User Name:"},       {"Label16", 333, 54, "Password:"},
        {"Label6", 30, 96, "DoorPhone IP3:"},     {"Label11", 155, 96, "Video Port:"},
        {"Label17", 224, 96, "User Name:"},       {"Label18", 333, 96, "Password:"},
        {"Label7", 30, 138, "DoorPhone IP4:"},    {"Label12", 155, 138, " Video Port:"},
        {"Label19", 224, 138, "User Name:"},      {"Label20", 333, 138, "Password:"},
        {"Label1", 8, 318, "SIP server adress:"}, {"Label4", 132, 318, "SIP proxy adress:"},
        {"Label22", 257, 318, "Call prefix:"},    {"Label2", 8, 362, "My identity:"},
        {"Label3", 133, 362, "My password:"},     {"Label21", 258, 362, "Auth. ID:"},
    };
    for (const Label& l : labels) {
        auto* w = form->findChild<QLabel*>(l.name);
        ASSERT_TRUE(w) << l.name;
        EXPECT_EQ(w->pos(), QPoint(l.x, l.y)) << l.name;
        EXPECT_EQ(w->text().toStdString(), l.text) << l.name;
    }
    EXPECT_EQ(form->connectionChoice()->title(), " Phone connection ");
    EXPECT_EQ(form->connectionChoice()->item(0)->text(), "Peer-To-Peer");
    EXPECT_EQ(form->connectionChoice()->item(1)->text(), "SIP server");
    // The flag chooser lists the built-in languages, then the language
    // manager's entries, and shows the current language.
    EXPECT_EQ(form->languageChooser()->count(), 5);
    EXPECT_EQ(form->languageChooser()->itemText(3), "> Add <");
    EXPECT_EQ(form->languageChooser()->itemText(4), "> Edit <");
    EXPECT_EQ(form->languageChooser()->currentText(), "EN");
    // The configured language comes on screen by the console (see LanguageSwitchTest).
}

TEST_F(SettingsForm, ShowingFocusesCancelWhichIsTheDefaultButton) {
    makeForm();
    showForm();
    // Cancel is the default button, so Enter in an edit closes the dialog as Cancel does (see the
    // cancelling test).
    EXPECT_EQ(form->focusWidget(), form->cancelButton());
    EXPECT_TRUE(form->cancelButton()->isDefault());
}

TEST_F(SettingsForm, DoorPhonesAreEnabledInSequence) {
    struct Case {
        std::vector<std::string> clicks;
        const char* checked; // CheckBox2..4
        const char* boxEnabled;
        // Each string holds one character per row, '1' or '0', for door phones 2 to 4.
        const char* rowEnabled; // rows 2..4
    } cases[] = {
        {{}, "000", "100", "000"},
        {{"CheckBox3"}, "000", "100", "000"}, // a disabled box takes no click
        {{"CheckBox2"}, "100", "110", "100"},
        {{"CheckBox2", "CheckBox3", "CheckBox4"}, "111", "111", "111"},
        {{"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox3"}, "100", "110", "100"},
        {{"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox2"},
         "000",
         "100",
         "000"}, // one click clears 3 and 4
    };
    for (const Case& c : cases) {
        // makeForm replaces the dialog, so each case starts from the loaded file with door phone 2
        // off.
        makeForm();
        showForm();
        std::string what;
        for (const std::string& name : c.clicks) {
            clickName(name);
            what += name + " ";
        }
        for (int n = 2; n <= 4; ++n) {
            const std::string k = std::to_string(n);
            // i maps door phone 2, 3 and 4 to string positions 0, 1 and 2.
            const size_t i = static_cast<size_t>(n - 2);
            EXPECT_EQ(box("CheckBox" + k)->isChecked(), c.checked[i] == '1') << what << "CheckBox" << k;
            EXPECT_EQ(box("CheckBox" + k)->isEnabled(), c.boxEnabled[i] == '1') << what << "CheckBox" << k;
            for (const char* stem : DoorPhoneStems)
                EXPECT_EQ(edit(stem + k + "Text")->isEnabled(), c.rowEnabled[i] == '1') << what << stem << k;
        }
        // Door phone 1's edits are enabled in every case.
        for (const char* stem : DoorPhoneStems)
            EXPECT_TRUE(edit(std::string(stem) + "1Text")->isEnabled()) << what;
    }
}

TEST_F(SettingsForm, PeerToPeerDisablesTheSipFieldsAndPopUpAlwaysDisablesPopUpCall) {
    makeForm();
    showForm();
    for (const char* name : SipEdits)
        EXPECT_FALSE(edit(name)->isEnabled()) << name;
    clickName("SIP server");
    EXPECT_EQ(form->connectionChoice()->itemIndex(), 1);
    for (const char* name : SipEdits)
        EXPECT_TRUE(edit(name)->isEnabled()) << name;
    // A value is typed before switching back, to show that disabling an edit does not clear it.
    type(edit("MyIdentityText"), "202");
    clickName("Peer-To-Peer");
    EXPECT_EQ(form->connectionChoice()->itemIndex(), 0);
    for (const char* name : SipEdits)
        EXPECT_FALSE(edit(name)->isEnabled()) << name;
    EXPECT_EQ(edit("MyIdentityText")->text(), "202") << "a disabled field keeps its value";

    // PopUpCall is checked first, so the next line can show that PopUpAlways disables it without
    // clearing its mark.
    clickName("PopUpCall");
    clickName("PopUpAlways");
    EXPECT_FALSE(form->check("PopUpCall")->isEnabled());
    EXPECT_TRUE(form->check("PopUpCall")->isChecked()) << "the check mark stays";
    clickName("PopUpAlways");
    EXPECT_TRUE(form->check("PopUpCall")->isEnabled());
}

TEST_F(SettingsForm, LoadedValuesObeyTheSameRules) {
    struct Case {
        const char* lines;
        const char* checked;    // CheckBox2..4
        const char* boxEnabled; // CheckBox3, CheckBox4
        int itemIndex;
        bool sipEnabled;
        bool popUpCallEnabled;
    } cases[] = {
        {"CheckBox2=0\r\nCheckBox3=1\r\n", "000", "00", 0, false, true},
        {"CheckBox2=1\r\nCheckBox3=0\r\nCheckBox4=1\r\n", "100", "10", 0, false, true},
        {"CheckBox2=1\r\nCheckBox3=1\r\nCheckBox4=1\r\n", "111", "11", 0, false, true},
        // No choice changes nothing: the SIP fields stay as they were made, enabled.
        {"PhoneConnection=-1\r\n", "000", "00", -1, true, true},
        {"PhoneConnection=2\r\n", "000", "00", 1, true, true},
        {"PopUpAlways=1\r\nPopUp=1\r\n", "000", "00", 0, false, false},
    };
    for (const Case& c : cases) {
        // Each case rewrites the file from base plus its own lines before the dialog loads it.
        writeIni(dir, c.lines);
        makeForm();
        showForm();
        const std::string what = c.lines;
        for (int n = 2; n <= 4; ++n) {
            const std::string k = std::to_string(n);
            // In the first case the file says CheckBox3=1 while CheckBox2 is off. Both the box and
            // the live store show it cleared.
            EXPECT_EQ(box("CheckBox" + k)->isChecked(), c.checked[n - 2] == '1') << what << n;
            EXPECT_EQ(live->checked("CheckBox" + k), c.checked[n - 2] == '1') << what << n;
            if (n > 2) {
                EXPECT_EQ(box("CheckBox" + k)->isEnabled(), c.boxEnabled[n - 3] == '1') << what << n;
            }
            EXPECT_EQ(edit("DoorPhoneIP" + k + "Text")->isEnabled(), c.checked[n - 2] == '1') << what << n;
        }
        EXPECT_EQ(form->connectionChoice()->itemIndex(), c.itemIndex) << what;
        // The radio buttons follow the index. With -1, neither button is checked.
        EXPECT_EQ(form->connectionChoice()->item(0)->isChecked(), c.itemIndex == 0) << what;
        EXPECT_EQ(form->connectionChoice()->item(1)->isChecked(), c.itemIndex == 1) << what;
        for (const char* name : SipEdits)
            EXPECT_EQ(edit(name)->isEnabled(), c.sipEnabled) << what << name;
        // The server address loaded from the file is shown in every case, whether or not its edit
        // is enabled.
        EXPECT_EQ(edit("SipServerAdressText")->text(), "127.0.0.1") << what;
        EXPECT_EQ(form->check("PopUpCall")->isEnabled(), c.popUpCallEnabled) << what;
    }
}

TEST_F(SettingsForm, EveryWayOfCancellingRestoresTheShownValuesAndWritesNothing) {
    const char* const ways[] = {"Cancel button", "Escape", "close control", "Enter in an edit"};
    for (const char* way : ways) {
        // Door phone 2 is on, so its video port can be typed into below.
        writeIni(dir, "CheckBox2=1\r\n");
        makeForm();
        // The file and the live store are captured after loading but before any edit, to be
        // compared after cancelling.
        const std::string before = ini();
        const std::string liveBefore = dump(*live);
        showForm();
        // shownSettings gives the values the dialog showed when it opened.
        const std::string shown = dump(form->shownSettings());
        type(edit("DoorPhoneIP1Text"), "127.0.0.9");
        type(edit("DoorPhoneVideoPort2Text"), "8099");
        clickName("CheckBox3");
        clickName("SIP server");
        type(edit("MyIdentityText"), "303");
        clickName("SaveToJPG");
        type(edit("JPGDirectory"), QString::fromStdString(dir + "/other"));

        const std::string w = way;
        if (w == "Cancel button") click(form->cancelButton());
        if (w == "Escape") QTest::keyClick(form.get(), Qt::Key_Escape);
        if (w == "close control") form->close();
        // Enter in an edit goes to the default button, which is Cancel.
        if (w == "Enter in an edit") QTest::keyClick(edit("DoorPhoneIP1Text"), Qt::Key_Return);

        EXPECT_FALSE(form->isVisible()) << way;
        EXPECT_EQ(form->result(), QDialog::Rejected) << way;
        EXPECT_EQ(edit("DoorPhoneIP1Text")->text(), "127.0.0.1") << way;
        // Door phone 2 has no port line in the file, and 80 is what the loaded store shows for it.
        EXPECT_EQ(edit("DoorPhoneVideoPort2Text")->text(), "80") << way;
        EXPECT_FALSE(box("CheckBox3")->isChecked()) << way;
        EXPECT_FALSE(box("CheckBox4")->isEnabled()) << way;
        EXPECT_EQ(form->connectionChoice()->itemIndex(), 0) << way;
        EXPECT_FALSE(edit("MyIdentityText")->isEnabled()) << way;
        // The file has no MyIdentity line, and 101 is what the store loaded for it.
        EXPECT_EQ(edit("MyIdentityText")->text(), "101") << way;
        EXPECT_FALSE(form->check("SaveToJPG")->isChecked()) << way;
        EXPECT_EQ(edit("JPGDirectory")->text().toStdString(), dir + "/snap") << way;
        EXPECT_EQ(ini(), before) << way;
        EXPECT_EQ(dump(*live), liveBefore) << way;
        // The dialog opened showing exactly the live values.
        EXPECT_EQ(shown, liveBefore) << way;
        EXPECT_TRUE(messages.empty()) << way;
    }
}

TEST_F(SettingsForm, ExecReturnsRejectedOnEscape) {
    makeForm();
    // exec() runs its own event loop, and a zero-delay timer fires inside it once it starts. There
    // the test types a value and presses Escape.
    QTimer::singleShot(0, form.get(), [this] {
        type(edit("DoorPhoneIP1Text"), "127.0.0.7");
        QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(form->exec(), QDialog::Rejected);
    // Escape during exec restores the shown value as well as returning Rejected.
    EXPECT_EQ(edit("DoorPhoneIP1Text")->text(), "127.0.0.1");
}

TEST_F(SettingsForm, SaveWritesTheEditsCommitsThemAndTheNextCancelReturnsToThem) {
    makeForm();
    showForm();
    type(edit("DoorPhoneIP1Text"), "localhost");
    type(edit("DoorPhoneVideoPort1Text"), "8090");
    clickName("CheckBox2");
    type(edit("DoorPhoneIP2Text"), "127.0.0.9");
    type(edit("DoorPhoneUserName2Text"), "admin");
    type(edit("DoorPhonePassword2Text"), "two words");
    clickName("SIP server");
    type(edit("MyIdentityText"), "201");
    type(edit("CallPrefixText"), "0");
    clickName("PopUpAlways");
    clickName("SaveToAVI");
    type(edit("AVIDirectory"), "x");
    // The record folder ends up empty after being edited, so Save fills in the default Record
    // folder under $HOME and creates it.
    QTest::keyClick(edit("AVIDirectory"), Qt::Key_Backspace); // emptied: the default folder follows
    click(form->saveButton());

    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // IniProfile reads the written file back on its own, without going through the store.
    IniProfile file;
    ASSERT_TRUE(file.loadFile(iniFile()));
    const std::string record = std::string(std::getenv("HOME")) + "/Documents/VELNORA Manager/Record";
    const std::pair<const char*, std::string> expected[] = {
        {"RemoteDoorPhoneIP1", "localhost"},
        {"RemoteDoorVideoPort1", "8090"},
        {"CheckBox2", "1"},
        {"RemoteDoorPhoneIP2", "127.0.0.9"},
        {"RemoteDoorPhoneUserName2", "admin"},
        {"RemoteDoorPhonePassword2", "two words"},
        {"RemoteDoorVideoPort4", "80"},
        {"PhoneConnection", "1"},
        {"MyIdentity", "201"},
        {"CallPrefix", "0"},
        {"MyPassword", "secret"},
        {"PopUpAlways", "1"},
        {"SaveToAVI", "1"},
        {"AVIDirectory", record},
        {"Language", "EN"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(file.readString("global", key, "<missing>"), value) << key;
    struct stat st {};
    EXPECT_EQ(::stat(record.c_str(), &st), 0);
    // Save commits the edits to the live store, including the default folder it filled in. The
    // edit is updated to show that folder too.
    EXPECT_EQ(live->text("DoorPhoneIP1Text"), "localhost");
    EXPECT_TRUE(live->checked("CheckBox2"));
    EXPECT_EQ(live->itemIndex(), 1);
    EXPECT_EQ(live->text("AVIDirectory"), record);
    EXPECT_EQ(edit("AVIDirectory")->text().toStdString(), record);

    // The next showing starts from the saved values, and its Cancel returns to them.
    const std::string saved = ini();
    showForm();
    type(edit("DoorPhoneIP2Text"), "127.0.0.10");
    clickName("CheckBox2");
    click(form->cancelButton());
    // Cancel returns to the values of the last Save, not to the original file.
    EXPECT_EQ(edit("DoorPhoneIP2Text")->text(), "127.0.0.9");
    EXPECT_TRUE(box("CheckBox2")->isChecked());
    EXPECT_EQ(form->connectionChoice()->itemIndex(), 1);
    EXPECT_TRUE(edit("MyIdentityText")->isEnabled());
    EXPECT_EQ(ini(), saved);
}

TEST_F(SettingsForm, APickedLanguageSurvivesCancelAndIsStoredByTheNextSave) {
    makeForm();
    showForm();
    lingo::LingoEngine& engine = *language().engine();
    // The user's pick in the flag chooser switches at once.
    const int slovak = form->languageChooser()->findText("Slovenčina");
    ASSERT_GE(slovak, 1);
    form->languageChooser()->setCurrentIndex(slovak);
    // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so the
    // test emits it by hand as a pick would.
    emit form->languageChooser()->activated(slovak);
    // The language switches at once, before any Save.
    ASSERT_EQ(engine.currentLanguage(), "Slovenčina");
    type(edit("DoorPhoneIP1Text"), "127.0.0.8");
    const std::string before = ini();
    click(form->cancelButton());
    EXPECT_EQ(edit("DoorPhoneIP1Text")->text(), "127.0.0.1");
    // Cancel restores the edits but leaves the picked language current.
    EXPECT_EQ(engine.currentLanguage(), "Slovenčina");
    EXPECT_EQ(form->languageChooser()->currentText(), "Slovenčina");
    EXPECT_EQ(ini(), before);

    showForm();
    EXPECT_EQ(form->languageChooser()->currentText(), "Slovenčina");
    click(form->saveButton());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    IniProfile file;
    ASSERT_TRUE(file.loadFile(iniFile()));
    EXPECT_EQ(file.readString("global", "Language", ""), "Slovenčina");
    EXPECT_EQ(file.readString("global", "RemoteDoorPhoneIP1", ""), "127.0.0.1");
    EXPECT_EQ(live->text("Language"), "Slovenčina");
    // The shared engine is set back to EN so that later tests start in English.
    engine.translate("EN");
}

TEST_F(SettingsForm, RefusedValuesNameTheFieldWriteNothingAndKeepTheDialogOpen) {
    struct Case {
        const char* control;
        std::string value;
        std::vector<std::string> first; // clicks before the value is entered
        const char* field;
    } cases[] = {
        {"DoorPhoneVideoPort1Text", "-1", {}, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "$50", {}, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "70000", {}, "\"Video Port 1\""},
        {"DoorPhoneVideoPort1Text", "0", {}, "\"Video Port 1\""},
        {"DoorPhoneIP1Text", "192.168.1.300", {}, "\"DoorPhone IP1\""},
        {"DoorPhoneIP1Text", "", {}, "\"DoorPhone IP1\""},
        {"DoorPhoneIP2Text", "1.2.3", {"CheckBox2"}, "\"DoorPhone IP2\""},
        {"DoorPhoneVideoPort3Text", "8O", {"CheckBox2", "CheckBox3"}, "\"Video Port 3\""},
        {"DoorPhoneUserName1Text", "admin ", {}, "\"User Name 1\""},
        {"DoorPhonePassword1Text", "a\nb", {}, "\"Password 1\""},
        {"AuthIDText", std::string("x\0y", 3), {"SIP server"}, "\"Auth. ID\""},
        {"DoorPhonePassword1Text", std::string(4097, 'p'), {}, "\"Password 1\" is 4097 characters long"},
        {"MyIdentityText", "10 1", {"SIP server"}, "\"My identity\""},
        {"MyPasswordText", "se cret", {"SIP server"}, "\"My password\""},
        {"SipServerAdressText", "pbx host", {"SIP server"}, "\"SIP server adress\""},
        {"SipProxyAdressText", "", {"SIP server"}, "\"SIP proxy adress\""},
        {"AVIDirectory", "@/file/rec", {"SaveToAVI"}, "\"Record dir\""},
        {"JPGDirectory", "@/file", {"SaveToJPG"}, "\"Snapshot dir\""},
    };
    for (const Case& c : cases) {
        makeForm();
        const std::string before = ini();
        const std::string liveBefore = dump(*live);
        messages.clear();
        showForm();
        for (const std::string& name : c.first)
            clickName(name);
        // Giving the size explicitly keeps an embedded NUL instead of ending the string there.
        QString value = QString::fromUtf8(c.value.data(), static_cast<qsizetype>(c.value.size()));
        if (value.startsWith('@')) value = QString::fromStdString(dir) + value.mid(1);
        QLineEdit* e = edit(c.control);
        // Keystrokes cannot produce a newline or a NUL in a line edit, and a disabled edit takes
        // no keys. Such values are set as a paste would set them.
        const bool typable = !value.contains('\n') && !value.contains(QChar(0)) && e->isEnabled();
        if (typable) {
            type(e, value);
        } else {
            e->setText(value); // pasted or set by code
            ASSERT_EQ(e->text(), value) << c.control;
        }
        // Only the first 40 characters of a long value are printed in failure output.
        const std::string shown = c.value.size() > 40 ? c.value.substr(0, 40) + "..." : c.value;
        const std::string what = std::string(c.control) + "=\"" + shown + "\"";
        click(form->saveButton());

        // Exactly one message is expected per refused Save.
        ASSERT_EQ(messages.size(), 1u) << what;
        EXPECT_NE(messages[0].find(c.field), std::string::npos) << what << ": " << messages[0];
        EXPECT_TRUE(form->isVisible()) << what;
        EXPECT_NE(form->result(), QDialog::Accepted) << what;
        EXPECT_EQ(e->text(), value) << what;
        if (e->isEnabled()) {
            // The focus moves to the refused edit so that the user can correct it, but only when
            // that edit is enabled.
            EXPECT_EQ(form->focusWidget(), e) << what;
        }
        EXPECT_EQ(ini(), before) << what;
        EXPECT_EQ(dump(*live), liveBefore) << what;
        // The dialog is closed before the next case builds a new one.
        form->reject();
    }
}

TEST_F(SettingsForm, AFailedSaveSaysWhyKeepsTheOldFileAndTheDialogWithTheEdits) {
    struct Case {
        const char* fixture;
        const char* reason;
    } cases[] = {
        {"the new file's place is taken by a folder", "Is a directory"},
        {"the settings file is a folder", "Is a directory"},
        {"the data folder's parent is a file", "Not a directory"},
        {"the settings file is read-only", "Permission denied"}, // root writes anyway: only as a user
        {"the settings file cannot be read", "Permission denied"},
    };
    for (const Case& c : cases) {
        const std::string f = c.fixture;
        std::string folder = testenv::makeTempDir("fail");
        if (f == "the new file's place is taken by a folder") {
            writeIni(folder, "");
            // A folder sits at the place of Save's new file, which is named after the settings
            // file with ".tmp" added.
            ASSERT_EQ(::mkdir((folder + "/VELNORA_Manager.ini.tmp").c_str(), 0700), 0);
        } else if (f == "the settings file is a folder") {
            ASSERT_EQ(::mkdir((folder + "/VELNORA_Manager.ini").c_str(), 0700), 0);
        } else if (f == "the data folder's parent is a file") {
            // The data folder would lie under a plain file, so it can neither exist nor be
            // created.
            folder = dir + "/file/data";
        } else if (f == "the settings file cannot be read") {
            writeIni(folder, "[LogMail]\r\nPassword=mail\r\n");
        } else {
            // Root passes permission checks, so the read-only case is skipped when running as
            // root.
            if (::geteuid() == 0) continue;
            writeIni(folder, "");
            ASSERT_EQ(::chmod((folder + "/VELNORA_Manager.ini").c_str(), 0400), 0);
        }
        makeForm(folder);
        struct stat st {};
        // The file contents are compared only when a regular settings file existed before Save.
        const bool hadFile = ::stat(iniFile().c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const std::string before = hadFile ? ini() : std::string();
        const std::string liveBefore = dump(*live);
        messages.clear();
        logLines.clear();
        showForm();
        type(edit("DoorPhoneIP1Text"), "127.0.0.5");
        if (f == "the settings file cannot be read") {
            // Unreadable since the start (write-only, mode 0200), as the desk's user meets it.
            ASSERT_EQ(::chmod(iniFile().c_str(), 0200), 0);
            // asUser lives only inside this block, around the Save click.
            ObeyFileModes asUser;
            click(form->saveButton());
        } else {
            click(form->saveButton());
        }
        if (f == "the settings file cannot be read") {
            // The file is made readable again so that ini() and the comparisons below can read it.
            ASSERT_EQ(::chmod(iniFile().c_str(), 0600), 0);
            ASSERT_EQ(messages.size(), 1u) << f;
            EXPECT_NE(messages[0].find("cannot be read"), std::string::npos) << messages[0];
        }

        ASSERT_EQ(messages.size(), 1u) << f;
        // Both the message and the log line carry the settings file's path and the system's reason
        // text.
        EXPECT_NE(messages[0].find(iniFile()), std::string::npos) << f << ": " << messages[0];
        EXPECT_NE(messages[0].find(c.reason), std::string::npos) << f << ": " << messages[0];
        ASSERT_EQ(logLines.size(), 1u) << f;
        EXPECT_NE(logLines[0].find(iniFile()), std::string::npos) << logLines[0];
        EXPECT_NE(logLines[0].find(c.reason), std::string::npos) << logLines[0];
        EXPECT_TRUE(form->isVisible()) << f;
        EXPECT_NE(form->result(), QDialog::Accepted) << f;
        EXPECT_EQ(edit("DoorPhoneIP1Text")->text(), "127.0.0.5") << f;
        // A failed Save leaves the live store as it was.
        EXPECT_EQ(dump(*live), liveBefore) << f;
        if (hadFile) {
            EXPECT_EQ(ini(), before) << f;
        }
        if (f == "the settings file is a folder") {
            ASSERT_EQ(::stat(iniFile().c_str(), &st), 0);
            // The folder at the settings file's name is still there and has not been replaced.
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        form->reject();
    }
}

TEST_F(SettingsForm, SendLogFileAsksTheOwnerAndTheDialogStaysOpen) {
    makeForm();
    showForm();
    click(form->sendLogButton());
    EXPECT_EQ(sendLogCalls, 1);
    EXPECT_TRUE(form->isVisible());
    // All receivers of sendLogClicked are disconnected, so the next click has no one to ask.
    QObject::disconnect(form.get(), &SettingsDialog::sendLogClicked, nullptr, nullptr);
    click(form->sendLogButton()); // nobody to ask: nothing happens
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SettingsForm, AWindowsDeskFileIsShownInItsLettersAndSaveKeepsItsBytes) {
    // Windows-1250: "Tomáš", "příliš"; UTF-8: "Jiří".
    writeIni(dir, "RemoteDoorPhoneUserName1=Tom\xE1\x9A\r\nRemoteDoorPhonePassword1=p\xF8\xEDli\x9A\r\n"
                  "CheckBox2=1\r\nRemoteDoorPhoneUserName2=Ji\xC5\x99\xC3\xAD\r\n"
                  "[LogMail]\r\nPassword=m\xE1il\r\n");
    makeForm();
    const std::string before = ini();
    showForm();
    // The bytes from the file are shown as letters in the edits.
    EXPECT_EQ(edit("DoorPhoneUserName1Text")->text(), QString::fromUtf8("Tomáš"));
    EXPECT_EQ(edit("DoorPhonePassword1Text")->text(), QString::fromUtf8("příliš"));
    EXPECT_EQ(edit("DoorPhoneUserName2Text")->text(), QString::fromUtf8("Jiří"));

    type(edit("DoorPhoneIP1Text"), "127.0.0.5");
    edit("DoorPhonePassword2Text")->setText(QString::fromUtf8("heslíčko")); // pasted: typing knows ASCII only
    click(form->saveButton());
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(form->result(), QDialog::Accepted);

    const std::string saved = ini();
    std::string expected = before;
    expected.replace(expected.find("127.0.0.1"), 9, "127.0.0.5");
    // Everything before [LogMail] must match the original, with only IP1's value changed.
    EXPECT_EQ(saved.substr(0, expected.find("[LogMail]")), expected.substr(0, expected.find("[LogMail]")))
        << "every line nobody edited is there byte for byte";
    EXPECT_NE(saved.find("\r\nRemoteDoorPhonePassword2=hesl\xC3\xAD\xC4\x8Dko\r\n"), std::string::npos)
        << "an edited value is UTF-8";
    // The [LogMail] section keeps its bytes unchanged.
    EXPECT_NE(saved.find("\r\n[LogMail]\r\nPassword=m\xE1il\r\n"), std::string::npos);
    // The live settings (what the panels take for their credentials) hold the file's bytes.
    EXPECT_EQ(live->text("DoorPhoneUserName1Text"), "Tom\xE1\x9A");
    EXPECT_EQ(live->text("DoorPhonePassword1Text"), "p\xF8\xEDli\x9A");
    EXPECT_EQ(live->text("DoorPhonePassword2Text"), "hesl\xC3\xAD\xC4\x8Dko");
    EXPECT_EQ(edit("DoorPhoneUserName1Text")->text(), QString::fromUtf8("Tomáš"));
}

TEST_F(SettingsForm, AValueTheUserCannotReachNeverBlocksSave) {
    // Door phones 2 and 3 off, peer-to-peer: door phone 3's password and two SIP
    // values hold control characters (a tab, a 0x01) from another program.
    const std::string lines = "RemoteDoorPhonePassword3=pa\x01ss\r\nMyIdentity=10\t1\r\n"
                              "RemoteDoorVideoPort4=8O\r\n";
    // None of these keys is in base, so they are appended as one block that can be searched for
    // after Save. The proxy line replaces base's line of the same key.
    writeIni(dir, lines + "SipProxyAdress=pbx\x01\r\n");
    makeForm();
    showForm();
    ASSERT_FALSE(edit("DoorPhonePassword3Text")->isEnabled());
    // The SIP fields are disabled in peer-to-peer mode.
    ASSERT_FALSE(edit("MyPasswordText")->isEnabled());
    type(edit("DoorPhoneIP1Text"), "127.0.0.5");
    // Set by program code in a field the user cannot reach: never written.
    edit("AuthIDText")->setText(QString::fromUtf8("a\nb"));
    click(form->saveButton());
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const std::string saved = ini();
    EXPECT_NE(saved.find("\r\nRemoteDoorPhoneIP1=127.0.0.5\r\n"), std::string::npos);
    EXPECT_NE(saved.find(lines), std::string::npos) << "written back as loaded";
    EXPECT_NE(saved.find("\r\nSipProxyAdress=pbx\x01\r\n"), std::string::npos);
    // The file had no AuthID line, so the value set by code returns to the empty loaded value. The
    // edit is cleared to match.
    EXPECT_NE(saved.find("\r\nAuthID=\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("a\nb"), std::string::npos);
    EXPECT_EQ(edit("AuthIDText")->text(), "");

    // Once reachable, the same value is the user's to correct.
    showForm();
    // After switching to SIP server, the proxy value loaded from the file is reachable and is
    // refused. The file stays as saved.
    clickName("SIP server");
    click(form->saveButton());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"SIP proxy adress\""), std::string::npos) << messages[0];
    EXPECT_EQ(ini(), saved);
    form->reject();
}

TEST_F(SettingsForm, SipServerAndProxyTakeAPortAnIPv6AddressOrASipUri) {
    const char* const values[] = {"192.168.1.5:5080", "pbx.example.org:5080", "sip:pbx.example.org",
                                  "[fd00::5]", "sip:[fd00::5]:5061;transport=tcp"};
    for (const char* value : values) {
        // Stored so: the file no longer blocks every save.
        writeIni(dir, std::string("PhoneConnection=1\r\nSipProxyAdress=") + value + "\r\n");
        makeForm();
        messages.clear();
        showForm();
        type(edit("SipServerAdressText"), value);
        click(form->saveButton());
        ASSERT_TRUE(messages.empty()) << value << ": " << messages.front();
        EXPECT_EQ(form->result(), QDialog::Accepted) << value;
        IniProfile file;
        ASSERT_TRUE(file.loadFile(iniFile()));
        // The value is written exactly as typed, not reduced to the host that sipAddressHost
        // gives.
        EXPECT_EQ(file.readString("global", "SipServerAdress", ""), value);
        EXPECT_EQ(file.readString("global", "SipProxyAdress", ""), value);
    }
}

TEST_F(SettingsForm, AValueLongerThanATextBoxHoldsIsKeptWholeUntilEdited) {
    const std::string longName(40000, 'n');
    // AuthID is a SIP field. With no PhoneConnection line the choice is peer-to-peer, so AuthID is
    // unreachable.
    writeIni(dir, "RemoteDoorPhoneUserName1=" + longName + "\r\nAuthID=" + longName + "\r\n");
    makeForm();
    showForm();
    // QLineEdit's default maximum length of 32767 would cut the name short, so all 40000
    // characters showing means the edit holds the value whole.
    EXPECT_EQ(edit("DoorPhoneUserName1Text")->text().size(), 40000);
    type(edit("DoorPhoneIP1Text"), "127.0.0.5");
    click(form->saveButton());
    ASSERT_TRUE(messages.empty()) << messages.front();
    IniProfile file;
    ASSERT_TRUE(file.loadFile(iniFile()));
    // Both long values survive Save unchanged because neither was edited.
    EXPECT_EQ(file.readString("global", "RemoteDoorPhoneUserName1", ""), longName);
    EXPECT_EQ(file.readString("global", "AuthID", ""), longName);
    EXPECT_EQ(live->text("DoorPhoneUserName1Text"), longName);

    // Edited, it must fit the bound.
    showForm();
    // One added character makes the value edited, so it is now held to the 4096-character bound.
    edit("DoorPhoneUserName1Text")->setText(QString::fromStdString(longName + "x"));
    click(form->saveButton());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"User Name 1\" is 40001 characters long; at most 4096 can be saved."),
              std::string::npos)
        << messages[0];
    EXPECT_EQ(file.readString("global", "RemoteDoorPhoneUserName1", ""), longName);
    form->reject();
}
