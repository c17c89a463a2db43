/*
 * Builds a fixed-layout settings form whose edits, check boxes, connection choice and language
 * chooser stand for fields of a SettingsStore, matched by control name. Values go from the live
 * store into the controls through loadControls and come back through storeControls. rsettings_ is
 * a copy taken at construction and at each non-spontaneous showing, so Cancel can put the controls
 * back. Save copies the live store and writes the controls into the copy. It then runs the checks
 * and folder preparation and writes the file, and only after that replaces the live store and
 * emits saved with the old value. The three enabling handlers run after every load, because
 * setting values by code does not by itself bring the dependent controls into line.
 */
#include "app/SettingsDialog.h"

#include "app/AppUtils.h"
#include "app/EightBitText.h"
#include "app/LanguageModule.h"
#include "app/SettingsCheck.h"
#include "common/Version.h"
#include "lingo/LingoEngine.h"
#include "lingo/WindowTranslator.h"
#include "lingo/ui/LanguageFlagsCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <limits>

namespace {

// QString::fromStdString reads the bytes as UTF-8; texts that are not UTF-8 go through
// eightbit::shownText first.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// rsettings_ starts as a plain copy of live so it exists before the first showing; the steps at
// the end of the body turn it into the snapshot of what the controls show.
SettingsDialog::SettingsDialog(SettingsStore& live, LanguageModule& language, QWidget* parent)
    : QDialog(parent), live_(live), language_(language), rsettings_(live) {
    setObjectName("SettingsForm");
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    // The fixed size is matched to the hand-placed geometry: the bottom row of buttons sits at top
    // 410 with height 25, ending at 435 of the 440 pixels.
    setFixedSize(499, 440);
    setModal(true);
    setWindowTitle(QStringLiteral("VELNORA Manager " VN_VERSION));
    // Must run first: it fills edits_, checks_, connection_ and languageChooser_, which every
    // later step in this constructor uses.
    buildControls();
    // Picking a language switches the whole console at once.
    languageChooser_->setLingoEngine(language.engine());

    // Configuration values are the user's: never given a design text. The
    // title shows the console's address, set by program code.
    for (const auto& [name, e] : edits_)
        lingo::keepUserText(e);
    lingo::keepUserText(this);
    // The dialog as designed, recorded before its start-up changes any text.
    lingoClient_ = new lingo::WindowTranslator(this, language.engine());
    // On each language change the title is rebuilt from the version name and local address, and
    // every accessible name is looked up again in the language module's check texts.
    connect(lingoClient_, &lingo::WindowTranslator::languageChanged, this, [this] {
        showTitle();
        // The names a screen reader gives the fields follow the language too.
        for (const auto& [name, e] : edits_)
            e->setAccessibleName(qs(settingsFieldName(name, language_.checkTexts())));
        for (const auto& [name, c] : checks_)
            c->setAccessibleName(qs(settingsFieldName(name, language_.checkTexts())));
        connection_->setAccessibleName(qs(settingsFieldName("RadioGroup1", language_.checkTexts())));
        languageChooser_->setAccessibleName(qs(settingsFieldName("LangFlagsCombo1", language_.checkTexts())));
    });

    // Controls take the live values, then rsettings_ takes the live values and storeControls
    // writes the controls over it. The result is that rsettings_ holds exactly what the controls
    // show.
    loadControls(live_);
    rsettings_ = live_;
    storeControls(rsettings_);
    showTitle();
    // Called only after the controls hold their loaded values and the title has been set.
    lingoClient_->ownerCreated();
}

// The title joins VersionName and the address from getLocalIP with four blanks and "IP:" between
// them. It is rebuilt here at construction and on every language change.
void SettingsDialog::showTitle() {
    setWindowTitle(qs(std::string(VersionName) + "    IP:" + getLocalIP()));
}

// Every control is placed at fixed pixel positions. The edit and check helpers also register each
// control in edits_ or checks_ under its object name. That name is the key SettingsStore and
// settingsFieldName look up, so a name written here must match a control name in the field table.
void SettingsDialog::buildControls() {
    auto label = [this](const char* name, const char* text, int left, int top, int width) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        l->setGeometry(left, top, width, 13);
        return l;
    };
    auto edit = [this](const std::string& name, const char* text, int left, int top, int width) {
        auto* e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(qs(name));
        e->setAccessibleName(qs(settingsFieldName(name, language_.checkTexts())));
        e->setGeometry(left, top, width, 21);
        // A value read from the file is shown whole, however long: Save must
        // not cut what nobody edited. An edit over the bound is refused there.
        e->setMaxLength(std::numeric_limits<int>::max());
        edits_[name] = e;
        return e;
    };
    auto check = [this](const std::string& name, const char* text, int left, int top, int width) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        c->setObjectName(qs(name));
        c->setAccessibleName(qs(settingsFieldName(name, language_.checkTexts())));
        c->setGeometry(left, top, width, 17);
        checks_[name] = c;
        return c;
    };
    // All buttons share one row at top 410 and a width of 118; only the left edge varies.
    auto button = [this](const char* name, const char* text, int left) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        b->setAccessibleName(QString::fromUtf8(text));
        b->setGeometry(left, 410, 118, 25);
        return b;
    };

    // Door phones 1 to 4, one row each; created row by row so that Tab walks the rows in order.
    static const int labelTops[] = {8, 54, 96, 138};
    // Each row's edits sit 19 pixels below its labels; for example, row 2 has its labels at 54 and
    // its edits at 73.
    static const int editTops[] = {27, 73, 115, 157};
    // Object names of each row's labels in column order (address, video port, user name,
    // password); they are not numbered in sequence across rows.
    static const char* const labelNames[4][4] = {{"Label9", "Label10", "Label13", "Label14"},
                                                 {"Label5", "Label8", "Label15", "Label16"},
                                                 {"Label6", "Label11", "Label17", "Label18"},
                                                 {"Label7", "Label12", "Label19", "Label20"}};
    static const char* const ipLabels[] = {
        "DoorPhone IP1:", "DoorPhone IP2:", "DoorPhone IP3:", "DoorPhone IP4:"};
    static const char* const ipDefaults[] = {"192.168.1.250", "192.168.1.251", "192.168.1.252",
                                             "192.168.1.253"};
    QLabel* labels[4][4];
    QLineEdit* rowEdits[4][4];
    // Door phone 1 has no box, so slot 0 stays nullptr and only slots 1 to 3 are used below.
    QCheckBox* rowChecks[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int r = 0; r < 4; ++r) {
        const std::string n = std::to_string(r + 1);
        const int lt = labelTops[r], et = editTops[r];
        labels[r][0] = label(labelNames[r][0], ipLabels[r], 30, lt, 119);
        labels[r][1] = label(labelNames[r][1], r == 3 ? " Video Port:" : "Video Port:", 155, lt, 62);
        labels[r][2] = label(labelNames[r][2], "User Name:", 224, lt, 103);
        labels[r][3] = label(labelNames[r][3], "Password:", 333, lt, 103);
        // The box is made before its row's edits so Tab reaches it first; it sits 2 pixels below
        // the edits, for example at 75 for row 2.
        if (r > 0) rowChecks[r] = check("CheckBox" + n, "", 9, et + 2, 24);
        rowEdits[r][0] = edit("DoorPhoneIP" + n + "Text", ipDefaults[r], 30, et, 119);
        rowEdits[r][1] = edit("DoorPhoneVideoPort" + n + "Text", "80", 155, et, 62);
        rowEdits[r][2] = edit("DoorPhoneUserName" + n + "Text", "", 224, et, 103);
        rowEdits[r][3] = edit("DoorPhonePassword" + n + "Text", "", 333, et, 103);
        for (int c = 0; c < 4; ++c)
            labels[r][c]->setBuddy(rowEdits[r][c]);
    }
    // Boxes 3 and 4 start disabled; doorPhoneBoxClick enables each only while the box above it is
    // checked.
    rowChecks[2]->setEnabled(false);
    rowChecks[3]->setEnabled(false);

    // Item 0 and item 1 become PeerToPeer and SipServer in SettingsStore::setItemIndex; no choice
    // at all is index -1.
    connection_ = new RadioGroup(QStringLiteral(" Phone connection "),
                                 {QStringLiteral("Peer-To-Peer"), QStringLiteral("SIP server")}, this);
    connection_->setObjectName("RadioGroup1");
    connection_->setAccessibleName(qs(settingsFieldName("RadioGroup1", language_.checkTexts())));
    connection_->setGeometry(8, 184, 141, 128);
    connection_->item(0)->setGeometry(8, 32, 125, 17);
    connection_->item(1)->setGeometry(8, 80, 125, 17);
    // Only a starting state: loadControls sets the stored choice right after construction.
    connection_->setItemIndex(0);

    // PopUpCall and PopUpAlways are tied together by popUpAlwaysClick; the two folder edits are
    // filled by SettingsStore, not by these boxes.
    check("PopUpCall", "Pop-Up upon call", 177, 187, 309);
    check("PopUpAlways", "Pop-Up always", 177, 207, 309);
    check("SaveToAVI", "Save call to Record dir as AVI:", 177, 227, 309);
    edit("AVIDirectory", "", 177, 248, 309);
    check("SaveToJPG", "Save call to Snapshot dir as JPG:", 177, 276, 309);
    edit("JPGDirectory", "", 177, 295, 309);

    QLabel* serverLabel = label("Label1", "SIP server adress:", 8, 318, 119);
    QLabel* proxyLabel = label("Label4", "SIP proxy adress:", 132, 318, 119);
    QLabel* prefixLabel = label("Label22", "Call prefix:", 257, 318, 119);
    // These six SIP edits are enabled only while the connection choice is item 1; see
    // connectionClick.
    QLineEdit* sipServerAdressText = edit("SipServerAdressText", "192.168.1.5", 8, 335, 119);
    QLineEdit* sipProxyAdressText = edit("SipProxyAdressText", "192.168.1.5", 132, 336, 119);
    QLineEdit* callPrefixText = edit("CallPrefixText", "", 257, 337, 119);
    QLabel* identityLabel = label("Label2", "My identity:", 8, 362, 119);
    QLabel* passwordLabel = label("Label3", "My password:", 133, 362, 119);
    QLabel* authLabel = label("Label21", "Auth. ID:", 258, 362, 119);
    QLineEdit* myIdentityText = edit("MyIdentityText", "101", 8, 381, 119);
    QLineEdit* myPasswordText = edit("MyPasswordText", "7wrtzm3", 133, 381, 119);
    QLineEdit* authIDText = edit("AuthIDText", "", 258, 381, 119);
    serverLabel->setBuddy(sipServerAdressText);
    proxyLabel->setBuddy(sipProxyAdressText);
    prefixLabel->setBuddy(callPrefixText);
    identityLabel->setBuddy(myIdentityText);
    passwordLabel->setBuddy(myPasswordText);
    authLabel->setBuddy(authIDText);

    // The language chooser is in neither map. refuse finds it through the field name "Language".
    languageChooser_ = new lingo::LanguageFlagsCombo(this);
    languageChooser_->setObjectName("LangFlagsCombo1");
    languageChooser_->setAccessibleName(qs(settingsFieldName("LangFlagsCombo1", language_.checkTexts())));
    languageChooser_->setGeometry(8, 412, 65, 22);

    sendLogButton_ = button("Button1", "Send LOG file", 94);
    saveButton_ = button("Button2", "Save", 232);
    cancelButton_ = button("Button3", "Cancel", 368);
    // Cancel is the default button, so Enter closes without saving.
    cancelButton_->setDefault(true);

    // Only boxes 2 to 4 exist, so slot 0 of rowChecks is left out here.
    for (QCheckBox* c : {rowChecks[1], rowChecks[2], rowChecks[3]})
        connect(c, &QCheckBox::toggled, this, &SettingsDialog::doorPhoneBoxClick);
    connect(connection_, &RadioGroup::chosen, this, &SettingsDialog::connectionClick);
    connect(checks_.at("PopUpAlways"), &QCheckBox::toggled, this, &SettingsDialog::popUpAlwaysClick);
    connect(sendLogButton_, &QPushButton::clicked, this, &SettingsDialog::sendLogClick);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsDialog::saveClick);
    connect(cancelButton_, &QPushButton::clicked, this, &SettingsDialog::cancelClick);
}

// Returns nullptr for an unknown name, while the code inside this class uses at(), which throws.
QLineEdit* SettingsDialog::edit(const std::string& control) const {
    const auto it = edits_.find(control);
    return it == edits_.end() ? nullptr : it->second;
}

QCheckBox* SettingsDialog::check(const std::string& control) const {
    const auto it = checks_.find(control);
    return it == checks_.end() ? nullptr : it->second;
}

// Keeps the chain rule: box n can be used only while box n-1 is checked, and unchecking box n-1
// also unchecks box n. Example: with 2 checked, 3 unchecked and 4 checked, the pass for 3 leaves 3
// enabled, and the pass for 4 unchecks and disables 4.
void SettingsDialog::doorPhoneBoxClick() {
    // Unchecking a box below toggles it again; one pass sets the whole chain.
    if (inCheckBoxClick_) return;
    inCheckBoxClick_ = true;
    // Indexed by door phone number, so slots 0 and 1 are never read.
    QCheckBox* chain[] = {nullptr, nullptr, checks_.at("CheckBox2"), checks_.at("CheckBox3"),
                          checks_.at("CheckBox4")};
    // Box 3 is settled before box 4 is tested against it, so one pass clears the whole chain.
    for (int n = 3; n <= 4; ++n) {
        if (chain[n - 1]->isChecked()) {
            chain[n]->setEnabled(true);
        } else {
            chain[n]->setChecked(false);
            chain[n]->setEnabled(false);
        }
    }
    // Each door phone's four edits follow its box; door phone 1's edits are never disabled here.
    for (int n = 2; n <= 4; ++n) {
        const std::string k = std::to_string(n);
        for (const char* stem :
             {"DoorPhoneIP", "DoorPhoneVideoPort", "DoorPhoneUserName", "DoorPhonePassword"})
            edits_.at(stem + k + "Text")->setEnabled(chain[n]->isChecked());
    }
    inCheckBoxClick_ = false;
}

// With no choice (index below 0), the SIP edits keep whatever state they had.
void SettingsDialog::connectionClick() {
    const int index = connection_->itemIndex();
    if (index < 0) return;
    for (const char* name : {"SipServerAdressText", "SipProxyAdressText", "MyIdentityText", "MyPasswordText",
                             "AuthIDText", "CallPrefixText"})
        edits_.at(name)->setEnabled(index == 1);
}

void SettingsDialog::popUpAlwaysClick() {
    // The check mark of PopUpCall stays: a disabled but checked box still counts.
    checks_.at("PopUpCall")->setEnabled(!checks_.at("PopUpAlways")->isChecked());
}

// Edits show the shownText form of the stored bytes, the same conversion storeControls compares
// against.
void SettingsDialog::loadControls(const SettingsStore& s) {
    for (const auto& [name, e] : edits_)
        e->setText(qs(eightbit::shownText(s.text(name))));
    // Boxes in chain order; each change runs doorPhoneBoxClick, as a click would.
    for (const char* name :
         {"CheckBox2", "CheckBox3", "CheckBox4", "PopUpCall", "PopUpAlways", "SaveToAVI", "SaveToJPG"})
        checks_.at(name)->setChecked(s.checked(name));
    // Setting the choice by code may not run connectionClick, so it and the other two rules are
    // run explicitly. This also covers boxes whose state did not change and so emitted no toggled
    // signal.
    connection_->setItemIndex(s.itemIndex());
    doorPhoneBoxClick();
    connectionClick();
    popUpAlwaysClick();
}

// Check boxes and the connection choice are always written; only texts are compared first.
void SettingsDialog::storeControls(SettingsStore& s) const {
    // A text that still shows the stored value keeps the stored bytes (a file
    // from a Windows desk holds its code page's); an edited one is UTF-8.
    for (const auto& [name, e] : edits_) {
        const std::string shown = e->text().toStdString();
        if (shown != eightbit::shownText(s.text(name))) s.setText(name, shown);
    }
    for (const auto& [name, c] : checks_)
        s.setChecked(name, c->isChecked());
    // An index of -1 (nothing chosen) becomes PhoneConnection::None in the store.
    s.setItemIndex(connection_->itemIndex());
}

void SettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each real showing reloads from live, so edits left over from a closed dialog never come
    // back.
    if (event->spontaneous()) return; // the window manager restoring it is no new showing
    loadControls(live_);
    rsettings_ = live_;
    storeControls(rsettings_);
    doorPhoneBoxClick();
    cancelButton_->setFocus();
}

// Escape and the window's close control end up here. cancelClick names QDialog::reject explicitly,
// so it does not call back into this override.
void SettingsDialog::reject() {
    cancelClick();
}

void SettingsDialog::sendLogClick() {
    emit sendLogClicked();
}

// Works on a copy of live: any refusal or failure returns early and leaves both live_ and the
// dialog's controls as they were.
void SettingsDialog::saveClick() {
    SettingsStore edited(live_);
    storeControls(edited);
    std::string language = language_.configuredLanguage().toStdString();
    // The same rule as storeControls: if the configured language still looks like the stored
    // value, the stored bytes are kept.
    if (language == eightbit::shownText(live_.text("Language"))) language = live_.text("Language");
    edited.setText("Language", language);
    // A field the user cannot reach never blocks the save.
    keepUnreachableStorable(edited, live_);
    // The checks run against edited and live together. The first problem found shows its message,
    // focuses its control and stops the save.
    if (auto p = checkSettings(edited, live_, language_.checkTexts())) return refuse(p->control, p->message);
    if (auto p = prepareFolders(edited, language_.checkTexts())) return refuse(p->control, p->message);
    std::string error;
    bool unreadable = false;
    // On success, save also puts default folders into edited's empty recording folders before the
    // file is written.
    if (!edited.save(language, &error, &unreadable)) {
        const std::string file = edited.iniFileName();
        // An existing file that cannot be read is never overwritten, so its other contents are
        // kept; this gets its own message.
        if (unreadable) {
            log("SETTINGS: error 5202: Button2Click: " + file + " cannot be read: " + error);
            showMessage(qs(language_.checkTexts().text("Settings not saved")),
                        qs(language_.checkTexts().text(
                               "The settings file \"%1\" cannot be read (%2), so it is not written: "
                               "its other contents would be lost.",
                               {file, error}) +
                           "\n" +
                           language_.checkTexts().text(
                               "Nothing was changed; your entries are still in the dialog.")));
            return;
        }
        log("SETTINGS: error 5201: Button2Click: " + file + ": " + error);
        showMessage(
            qs(language_.checkTexts().text("Settings not saved")),
            qs(language_.checkTexts().text("The settings could not be saved to the file \"%1\": %2.",
                                           {file, error}) +
               "\n" +
               language_.checkTexts().text("Nothing was changed; your entries are still in the dialog.")));
        return;
    }
    // Taken before the assignment so receivers of saved can compare old and new values, for
    // example with changesBetween.
    const Settings before = live_.value();
    live_ = edited;
    loadControls(live_); // empty folders now show their default folders
    // The dialog closes before saved is emitted, so receivers see it already accepted.
    accept();
    emit saved(before);
}

// Restores the controls from the snapshot of the last showing; the file and live_ are not touched.
void SettingsDialog::cancelClick() {
    // The language engine keeps a language picked meanwhile; Save stores it.
    loadControls(rsettings_);
    QDialog::reject();
}

// The control name picks the widget to focus. "Language" means the chooser, an edit or box of that
// name takes its place, and an unknown name focuses nothing.
void SettingsDialog::refuse(const std::string& control, const std::string& text) {
    showMessage(qs(language_.checkTexts().text("Settings not saved")), qs(text));
    QWidget* w = control == "Language" ? static_cast<QWidget*>(languageChooser_) : nullptr;
    if (auto e = edits_.find(control); e != edits_.end()) w = e->second;
    if (auto c = checks_.find(control); c != checks_.end()) w = c->second;
    if (w) w->setFocus();
}

void SettingsDialog::log(const std::string& line) {
    emit logLine(line);
}

// A connected receiver takes over showing the message; only when none is connected does a warning
// box open over the dialog.
void SettingsDialog::showMessage(const QString& title, const QString& text) {
    if (isSignalConnected(QMetaMethod::fromSignal(&SettingsDialog::messageRequested)))
        emit messageRequested(title, text);
    else
        QMessageBox::warning(this, title, text);
}
