// The console's three windows switching language while they run: every
// recorded text shows the new language's translation (the built-in Czech and
// Slovak are complete), configuration and typed text stay as they were, the
// flag chooser switches everything, and a broken file leaves the design texts
// and the configured language.
#include "ConsoleTestSupport.h"
#include "app/Console.h"
#include "app/EventLog.h"
#include "app/IniProfile.h"
#include "app/LanguageModule.h"
#include "app/LogMailDialog.h"
#include "app/MainWindow.h"
#include "app/SettingsDialog.h"
#include "app/SettingsStore.h"
#include "doorphone/GuardPanel.h"
#include "lingo/LingoEngine.h"
#include "lingo/WindowTranslator.h"
#include "lingo/lexicons/Lexicon.h"
#include "lingo/ui/LanguageFlagsCombo.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The console of the running test.
Console* g_console = nullptr;

// Reaches the engine through g_console, so it can be used only between SetUp and TearDown.
lingo::LingoEngine& engine() {
    return *g_console->language().engine();
}

// Each test gets a fresh console built from a loopback configuration, plus pointers to its
// settings store and three windows. TearDown returns to EN while the console still exists, since
// engine() goes through it, and only then destroys the console.
class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(testenv::assetsDir().c_str()), 0); // pictures load by bare name
        makeConsole("");
        // firstActivation starts the engine of the new console. It does not by itself apply a
        // language set in the file, as the start-up test shows.
        engine().firstActivation();
    }
    // Door phone 1 on 127.0.0.1, where nothing listens: the panel only tries.
    void makeConsole(const std::string& moreLines) {
        // moreLines is appended after the fixed settings, so a test can add a line such as
        // Language=. The AVI and JPG directories are two fresh temporary directories.
        consoletest::writeLoopbackConfig(
            "MyPassword=Secret7x\r\nRemoteDoorPhoneUserName1=Admin\r\nAVIDirectory=" +
            testenv::makeTempDir() + "\r\nJPGDirectory=" + testenv::makeTempDir() + "\r\n" + moreLines);
        console = std::make_unique<Console>();
        // These raw pointers point into the console and hold only until console is reset;
        // makeConsole sets them again for each new console.
        g_console = console.get();
        store = &console->settings();
        form = &console->window();
        dialog = &console->settingsDialog();
        email = &console->logMailDialog();
    }
    void TearDown() override {
        engine().translate("EN");
        console.reset();
        g_console = nullptr;
    }

    // The translators of the main window, the settings dialog and the e-mail dialog; each keeps
    // its window's recorded design texts in designStruct.
    std::vector<lingo::WindowTranslator*> clients() const {
        return {form->lingoClient(), dialog->lingoClient(), email->lingoClient()};
    }

    // Every value a user or the configuration put into the windows.
    std::map<QString, QString> userTexts() const {
        // Keys are the window name, a dot and the field name. Only the two dialogs are scanned,
        // covering both single-line and multi-line edits.
        std::map<QString, QString> out;
        for (QWidget* w : {static_cast<QWidget*>(dialog), static_cast<QWidget*>(email)}) {
            for (auto* e : w->findChildren<QLineEdit*>())
                out[w->objectName() + "." + e->objectName()] = e->text();
            for (auto* e : w->findChildren<QPlainTextEdit*>())
                out[w->objectName() + "." + e->objectName()] = e->toPlainText();
        }
        return out;
    }

    // The recorded texts that do not show what the current language says:
    // its translation, or the design text in the design language. Rows the
    // language lacks come out as lines ready for the translation table.
    std::string wrongTexts(bool designLanguage) {
        std::ostringstream out;
        for (lingo::WindowTranslator* client : clients()) {
            const lingo::ComponentStructure shown = client->shownTexts();
            for (int i = 0; i < client->designStruct.count(); ++i) {
                const lingo::StructLine d = client->designStruct.getLine(i);
                QString expected = d.Text;
                if (!designLanguage) {
                    const int r = engine().dataStruct().findLine(d.Name, d.Parent, d.ItemAddr, d.Properties);
                    if (r < 0 || engine().dataStruct().getLine(r).Text.isEmpty()) {
                        out << "missing\t" << d.Name.toStdString() << '\t' << d.Parent.toStdString() << '\t'
                            << d.Properties << '\t' << d.ItemAddr.toStdString() << '\t'
                            << d.Text.toStdString() << '\n';
                        continue;
                    }
                    expected = engine().dataStruct().getLine(r).Text;
                }
                const int s = shown.findLine(d.Name, d.Parent, d.ItemAddr, d.Properties);
                const QString now = s < 0 ? QString("(not shown)") : shown.getLine(s).Text;
                if (now != expected)
                    out << "shows\t" << d.Name.toStdString() << '\t' << d.Properties << '\t'
                        << d.ItemAddr.toStdString() << "\t\"" << now.toStdString() << "\" instead of \""
                        << expected.toStdString() << "\"\n";
            }
        }
        // Every lexicon item has its own text in a language of ours, with the
        // same places for what the program fills in.
        for (lingo::Lexicon* lexicon : {static_cast<lingo::Lexicon*>(console->language().designedLexicon()),
                                        static_cast<lingo::Lexicon*>(console->language().settingsTexts())}) {
            for (int n = 0; n <= lexicon->maxItemIndex(); ++n) {
                const QString text = engine().dataLexicon().readItem(lexicon->key(), n);
                const QString own = lexicon->designText(n);
                if (!designLanguage && text.isEmpty())
                    out << "missing\t@" << lexicon->key().toStdString() << "\t\t" << n << "\t\t"
                        << own.toStdString() << '\n';
                if (lexicon->getItem(n) != (designLanguage || text.isEmpty() ? own : text))
                    out << lexicon->key().toStdString() << " item " << n << " shows \""
                        << lexicon->getItem(n).toStdString() << "\"\n";
                for (const char* mark : {"%1", "%2"})
                    if (!designLanguage && text.count(mark) != own.count(mark))
                        out << lexicon->key().toStdString() << " item " << n << " (\"" << own.toStdString()
                            << "\") has not the same " << mark << "\n";
            }
        }
        return out.str();
    }

    std::unique_ptr<Console> console;
    SettingsStore* store = nullptr;
    MainWindow* form = nullptr;
    SettingsDialog* dialog = nullptr;
    LogMailDialog* email = nullptr;
};

} // namespace

// The e-mail fields and one settings field get text before any switch, so userTexts can show that
// no switch overwrites them. The settings field is typed but never saved.
TEST_F(LanguageSwitch, EverySwitchShowsOnlyTheNewLanguageAndKeepsWhatTheUserTyped) {
    email->answer()->setText("desk@example.test");
    email->comment()->setPlainText("Zvonek u vchodu B\nneodpovídá");
    dialog->edit("DoorPhoneIP1Text")->setText("127.0.0.9"); // typed, not saved
    const auto typed = userTexts();
    const QString title = form->windowTitle();

    // The recorded texts include every kind the windows have.
    int rows = 0;
    for (lingo::WindowTranslator* c : clients())
        rows += c->designStruct.count();
    ASSERT_GT(rows, 40);

    struct Step {
        const char* language;
        const char* modeLabel; // P2P mode in that language
    };
    // The steps end at EN, so the last pass checks that the design texts come back. translate
    // returns the language it put in effect, which must be the one asked for.
    for (const Step& step :
         {Step{"Čeština", "Režim P2P"}, Step{"Slovenčina", "Režim P2P"}, Step{"EN", "P2P Mode"}}) {
        SCOPED_TRACE(step.language);
        ASSERT_EQ(engine().translate(QString::fromUtf8(step.language)), QString::fromUtf8(step.language));
        const bool design = engine().currentLanguage() == "EN";
        EXPECT_EQ(wrongTexts(design), "");
        EXPECT_EQ(userTexts(), typed) << "configuration or typed text changed";
        EXPECT_EQ(form->modeLabel()->text(), QString::fromUtf8(step.modeLabel));
        // Labels that name a control for a screen reader follow the language.
        EXPECT_EQ(dialog->saveButton()->accessibleName(), dialog->saveButton()->text());
        if (!design) {
            EXPECT_NE(dialog->saveButton()->text(), "Save");
        }
    }
    // The main window's title is the same after all three switches as before them.
    EXPECT_EQ(form->windowTitle(), title);
}

// There are four door phone panels, each named with its number 1 to 4 filled into %1. The loop
// ends in EN, so the e-mail fields finish named by their English labels.
TEST_F(LanguageSwitch, TheNamesAScreenReaderGivesFollowTheLanguage) {
    const struct {
        const char* language;
        const char* doorPhone; // %1: its number
        const char* camera;
        const char* buttons;
        const char* titleBar;
        const char* log;
    } steps[] = {
        {"Čeština", "Dveřní telefon %1", "Obraz z kamery", "Tlačítka", "Titulkový pruh", "Záznam událostí"},
        {"Slovenčina", "Dverový telefón %1", "Obraz z kamery", "Tlačidlá", "Titulný pruh", "Záznam udalostí"},
        {"EN", "Door phone %1", "Camera picture", "Buttons", "Title bar", "Log"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.language);
        ASSERT_EQ(engine().translate(QString::fromUtf8(step.language)), QString::fromUtf8(step.language));
        for (int i = 0; i < 4; ++i) {
            const GuardPanel* panel = form->panels()[static_cast<size_t>(i)];
            EXPECT_EQ(panel->accessibleName(), QString::fromUtf8(step.doorPhone).arg(i + 1));
            EXPECT_EQ(panel->cameraImage()->accessibleName(), QString::fromUtf8(step.camera));
            EXPECT_EQ(panel->buttonPanel()->accessibleName(), QString::fromUtf8(step.buttons));
        }
        EXPECT_EQ(form->titleBar()->accessibleName(), QString::fromUtf8(step.titleBar));
        EXPECT_EQ(form->logView()->accessibleName(), QString::fromUtf8(step.log));
        // The e-mail fields are named by their labels, as the labels read now.
        EXPECT_EQ(email->comment()->accessibleName(), email->commentLabel()->text());
        EXPECT_EQ(email->answer()->accessibleName(), email->answerLabel()->text());
    }
    EXPECT_EQ(email->comment()->accessibleName(), "Your comment:");
    EXPECT_EQ(email->answer()->accessibleName(), "Your e-mail for answer:");
}

// A dialog built after the switch shows the current language from the start. Its Close button and
// title equal the engine's data rows for Button2 on Email and for the Email form, not the English
// design text.
TEST_F(LanguageSwitch, AWindowCreatedAfterASwitchShowsTheLanguageAtOnce) {
    engine().translate("Slovenčina");
    LogMailDialog later(console->language(), console->settings(), dialog);
    EXPECT_EQ(later.closeButton()->text(),
              engine().dataStruct().lookupText("Button2", "Email", "", lingo::pnCaption));
    EXPECT_NE(later.closeButton()->text(), "Close");
    EXPECT_EQ(later.windowTitle(), engine().dataStruct().lookupText("Email", "", "", lingo::pnCaption));
}

// The chooser lists the three languages and then two action entries, each with a flag icon, and
// starts on EN.
TEST_F(LanguageSwitch, TheFlagChooserSwitchesTheWholeConsoleAndSaveStoresTheLanguage) {
    lingo::LanguageFlagsCombo* chooser = dialog->languageChooser();
    QStringList listed;
    for (int i = 0; i < chooser->count(); ++i) {
        listed << chooser->itemText(i);
        EXPECT_FALSE(chooser->itemIcon(i).isNull()) << chooser->itemText(i).toStdString() << " has its flag";
    }
    EXPECT_EQ(listed, QStringList({"EN", "Čeština", "Slovenčina", "> Add <", "> Edit <"}));
    EXPECT_EQ(chooser->currentText(), "EN");

    dialog->show();
    const int czech = chooser->findText("Čeština");
    chooser->setCurrentIndex(czech);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it itself to act as one.
    emit chooser->activated(czech); // as the user's pick
    EXPECT_EQ(engine().currentLanguage(), "Čeština");
    // The main window switches too, though only the settings dialog was used: its close button
    // hint now comes from the engine's row for CloseImage on Form2.
    EXPECT_EQ(form->closeButton()->toolTip(),
              engine().dataStruct().lookupText("CloseImage", "Form2", "", lingo::pnHint));
    EXPECT_NE(form->closeButton()->toolTip(), "Close");

    // Cancel keeps the language; Save stores it.
    dialog->reject();
    // reject does not undo the switch, and on reopening the chooser still shows Czech. The Save
    // click is what writes Language to the settings file.
    EXPECT_EQ(engine().currentLanguage(), "Čeština");
    dialog->show();
    EXPECT_EQ(chooser->currentText(), "Čeština");
    dialog->saveButton()->click();
    IniProfile file;
    ASSERT_TRUE(file.loadFile(store->iniFileName()));
    EXPECT_EQ(file.readString("global", "Language", ""), "Čeština");
}

// With Language in the file, the language is not yet applied right after firstActivation.
// waitUntil polls for up to 5000 ms until it is, and then the settings dialog's Cancel button
// shows the Slovak row.
TEST_F(LanguageSwitch, TheConfiguredLanguageComesOnScreenAboutASecondAfterStart) {
    console.reset();
    makeConsole("Language=Slovenčina\r\n");
    engine().firstActivation();
    EXPECT_NE(engine().currentLanguage(), "Slovenčina");
    EXPECT_TRUE(testenv::waitUntil([] { return engine().currentLanguage() == "Slovenčina"; }, 5000));
    EXPECT_EQ(dialog->cancelButton()->text(),
              engine().dataStruct().lookupText("Button3", "SettingsForm", "", lingo::pnCaption));
}

TEST_F(LanguageSwitch, AFileThatFailsToReadLeavesTheDesignTextsAndTheConfiguredLanguage) {
    // A language of the desk's own whose lexicon section is broken.
    const QString dir = engine().langDir();
    // Desk.lng goes into the engine's language directory with a language name, one component row,
    // and a lexicon section with an empty name. rescanLanguages must list Desk after at least one
    // other language.
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + "Desk.lng");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[YOX_]\r\n0\t%LANGUAGE_NAME=\"Desk\"\r\n0\t\"Uložit\"\t%COMPONENT=Button2;\t%OWNER=SettingsForm;\r\n"
        "0\t%LEXICON_STRINGS\r\n0\t%LEXICON_NAME=;\r\n");
    f.close();
    engine().rescanLanguages();
    ASSERT_GE(engine().getLanguagesList().indexOf("Desk"), 1);

    engine().translate("Čeština");
    // Asked for Desk while Czech is on, the engine falls back to EN and returns that. Every window
    // then shows its design texts again rather than the Czech ones.
    EXPECT_EQ(engine().translate("Desk"), "EN");
    EXPECT_EQ(wrongTexts(true), "") << "the design texts are shown";
    // A log line with this prefix must name the file. If none is found, every LINGO line logged is
    // printed alongside. The line must also mention the lexicon.
    const auto line =
        consoletest::logged("LINGO: language \"Desk\" not read from \"" + f.fileName().toStdString());
    std::string lingoLines;
    for (const auto& l : consoletest::logTexts())
        if (l.rfind("LINGO", 0) == 0) lingoLines += l + "\n";
    ASSERT_TRUE(line) << "one log line names the file and the reason; logged:\n" << lingoLines;
    EXPECT_NE(line->find("lexicon"), std::string::npos) << *line;

    // The configuration goes on holding the language asked for.
    dialog->show();
    // Saving stores Desk, the language asked for, even though EN is on screen.
    dialog->saveButton()->click();
    IniProfile file;
    ASSERT_TRUE(file.loadFile(store->iniFileName()));
    EXPECT_EQ(file.readString("global", "Language", ""), "Desk");

    // The chooser shows EN; picking it there makes EN the configured language.
    lingo::LanguageFlagsCombo* chooser = dialog->languageChooser();
    dialog->show();
    // The chooser shows the language in effect, EN. Picking it as a user would and saving replaces
    // Desk with EN in the file.
    ASSERT_EQ(chooser->currentText(), "EN");
    const int en = chooser->findText("EN");
    chooser->setCurrentIndex(en);
    emit chooser->activated(en); // as the user's pick
    dialog->saveButton()->click();
    ASSERT_TRUE(file.loadFile(store->iniFileName()));
    EXPECT_EQ(file.readString("global", "Language", ""), "EN") << "Save stores what the chooser shows";
    // The file is removed and the list rescanned, so later tests in the run do not see Desk.
    QFile::remove(f.fileName());
    engine().rescanLanguages();
}

// messageRequested is caught in place of a shown message box. With Czech on, "80x" as a video port
// is refused with exactly one message, whose title and text are in Czech and quote the field's
// Czech label. The field's accessible name follows the language: Video port 1 in Czech, Video Port
// 1 in EN.
TEST_F(LanguageSwitch, TheSettingsDialogRefusesAndNamesTheFieldInTheLanguageOnScreen) {
    std::vector<std::pair<QString, QString>> shown;
    QObject::connect(
        dialog, &SettingsDialog::messageRequested,
        [&shown](const QString& title, const QString& text) { shown.emplace_back(title, text); });
    engine().translate("Čeština");
    dialog->show();
    dialog->edit("DoorPhoneVideoPort1Text")->setText("80x");
    dialog->saveButton()->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Nastavení nebylo uloženo");
    EXPECT_EQ(shown[0].second, "\"Video port 1\" musí být číslo portu od 1 do 65535.");
    // A screen reader names the field in Czech as well.
    EXPECT_EQ(dialog->edit("DoorPhoneVideoPort1Text")->accessibleName(), "Video port 1");
    dialog->reject();

    engine().translate("EN");
    EXPECT_EQ(dialog->edit("DoorPhoneVideoPort1Text")->accessibleName(), "Video Port 1");
}
