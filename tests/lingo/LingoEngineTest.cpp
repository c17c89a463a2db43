// The language engine, its lexicons and the per-window translation client
// against a real engine whose language folder is a temporary one, language
// files written as the program writes them (or as raw bytes where a file
// must be broken), one built-in language and a small window of named
// controls.
#include "lingo/LingoEngine.h"
#include "lingo/TranslatableItems.h"
#include "lingo/WindowTranslator.h"
#include "lingo/extras/LanguageCombo.h"
#include "lingo/extras/ValuedLabel.h"
#include "lingo/lexicons/DesignedLexicon.h"
#include "lingo/lexicons/ProgrammableLexicon.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace lingo;

// Lets gtest print a QString in a failed expectation as quoted UTF-8 text instead of as raw bytes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// Prints a QString list as quoted elements, each followed by a space, inside braces, for example
// {"EN" "DE" }.
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& s : list)
        *os << '"' << s.toStdString() << "\" ";
    *os << '}';
}

namespace {

// Used wherever a literal holds non-ASCII text, such as umlauts or háčeks, and for every text
// field of Entry and Item before it reaches the writer.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// One entry of a language file; no text means "not translated here".
struct Entry {
    // Object name of the control, or a dotted path such as "GuardPanel1.Lock1Button" for a part of
    // a composite.
    const char* name;
    // Name of the window that owns the control; it is empty only for the window's own line.
    const char* owner;
    // Property code such as pnCaption or pnHint, or lingo::code(pnItems) for a line of a list.
    uint16_t code;
    // Position of a list line or tab as text, such as "0"; it is empty for a property that has no
    // items.
    const char* item;
    // A null text is written as an empty text with Changeable 0 rather than
    // StructLine::Translated. The reader then keeps the superior language's text for that entry.
    const char* text;
};
// One lexicon item of a language file: the lexicon's key, the item's index in that lexicon, and
// its text.
struct Item {
    const char* key;
    // Index of the item inside the lexicon named by key.
    int n;
    const char* text;
};

// Builds the bytes of a language file with the program's own writer, using the signature "YOX_"
// that the fixture gives the engine. The reader is therefore tested on files shaped exactly as the
// program writes them. superior names the language read beneath this one, and flag holds the
// picture bytes, or any bytes at all.
QByteArray language(const QString& name, const QString& superior, const std::vector<Entry>& entries,
                    const std::vector<Item>& items = {}, const QByteArray& flag = {}) {
    ComponentStructure data;
    LexiconData lexicons;
    // Each entry becomes one structure line. A text given marks the line Translated; a null text
    // leaves it untranslated.
    for (const Entry& e : entries)
        data.addLine({u8(e.name), u8(e.owner), e.text ? u8(e.text) : QString(), e.code, u8(e.item),
                      e.text ? StructLine::Translated : uint16_t{0}});
    // A lexicon is created by its key before its item is written at index n.
    for (const Item& i : items) {
        lexicons.newLexicon(u8(i.key));
        lexicons.writeItem(u8(i.key), static_cast<uint16_t>(i.n), u8(i.text));
    }
    // UTF-8 is chosen so that the non-ASCII texts in the German and Slovak cases come back intact.
    return lingo::writeLanguage(QStringLiteral("YOX_"), name, superior, data, lexicons, flag,
                                LanguageFileEncoding::UTF8);
}

// Encodes a solid picture as BMP bytes to use as the flag of a language file. Only the size
// matters: the flag test expects that 16 x 16 is accepted and 32 x 32 is not.
QByteArray bmpOf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return buffer.data();
}

// Makes an in-memory picture for the FlagList tests. The format is what matters: RGB32 is treated
// as a bitmap, whose white becomes transparent, and ARGB32 as an icon, whose white stays opaque.
QImage filled(int width, int height, QImage::Format format, QColor colour) {
    QImage picture(width, height, format);
    picture.fill(colour);
    return picture;
}

// Key expected of the designed lexicon: its owner's object name, a dot, then its own object name.
// Both names are set in SetUp.
const QString kLexiconKey = QStringLiteral("DataModule1.DesignedLexicon1");
const QStringList kLexiconItems{"Log send successful",
                                "Log not send, check your internet connection",
                                "Could not start UDP transport on port 5060 (Voice). Blocking program is: ",
                                " Please stop this program.",
                                "Some collisions on SIP audio port 5060",
                                "SIP Server Mode",
                                "P2P Mode"};

// A window of named controls as a designer would leave them.
struct Form {
    // Owns the window, and through Qt parenting every control below it. Resetting it ends the
    // window, and IsRegisteredMatchesTheWindowAndItsComponents expects the client to leave the
    // engine's list when that happens.
    std::unique_ptr<QWidget> window;
    QLabel *label1, *label2, *port, *address, *dialogLabel;
    QPushButton *ok, *lock1;
    QLineEdit *nameEdit, *addressEdit;
    QComboBox* mode;
    QListWidget* events;
    QGroupBox* locks;
    QTabWidget *pages, *pages2;
    QAction* save;
    // Stays null when makeForm is given no engine.
    WindowTranslator* client = nullptr;
};

// Creates a widget under a parent and gives it an object name, because the client records controls
// by those names.
template <class W> W* named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Builds a fixed window that covers each case kShown checks. Label2's text equals its own name,
// PortLabel shows a number and AddressLabel an IP address; none of these is recorded. The client
// is created last, so it sees every control made here. A control added later, such as LateLabel or
// QuietLabel, only counts once it passes through addComponent.
std::unique_ptr<Form> makeForm(LingoEngine* engine, const QString& name = QStringLiteral("Form1")) {
    auto f = std::make_unique<Form>();
    f->window = std::make_unique<QWidget>();
    QWidget* w = f->window.get();
    w->setObjectName(name);
    w->setWindowTitle("Settings");
    f->label1 = named<QLabel>(w, "Label1");
    f->label1->setText("Name");
    f->label2 = named<QLabel>(w, "Label2");
    f->label2->setText("Label2");
    f->port = named<QLabel>(w, "PortLabel");
    f->port->setText("80");
    f->address = named<QLabel>(w, "AddressLabel");
    f->address->setText("192.168.1.250");
    f->ok = named<QPushButton>(w, "OkButton");
    f->ok->setText("OK");
    f->ok->setToolTip("Save and close");
    // This accessible name equals the caption, and kShown expects it to follow the translated
    // caption. NameEdit's accessible name differs from its text and is expected to stay.
    f->ok->setAccessibleName("OK");
    f->nameEdit = named<QLineEdit>(w, "NameEdit");
    f->nameEdit->setText("Door phone");
    f->nameEdit->setPlaceholderText("Type a name");
    f->nameEdit->setAccessibleName("Panel name");
    f->addressEdit = named<QLineEdit>(w, "AddressEdit");
    f->addressEdit->setText("Door phone 2");
    f->addressEdit->setToolTip("Address of the panel");
    f->addressEdit->setPlaceholderText("IP address");
    // Marked before the client exists. The edit's text is then never recorded, but its hint and
    // placeholder still are.
    lingo::keepUserText(f->addressEdit);
    f->mode = named<QComboBox>(w, "ModeCombo");
    f->mode->addItems({"Server", "Peer"});
    f->events = named<QListWidget>(w, "EventList");
    f->events->addItems({"Ring", "Open"});
    f->locks = named<QGroupBox>(w, "LockBox");
    f->locks->setTitle("Locks");
    f->pages = named<QTabWidget>(w, "Pages");
    f->pages->addTab(new QWidget, "General");
    f->pages->addTab(new QWidget, "Video");
    f->pages2 = named<QTabWidget>(w, "Pages2");
    f->pages2->addTab(new QWidget, "Sound");
    f->pages2->addTab(new QWidget, "Mail");
    // A QAction is not a widget, yet it is recorded under its object name for both caption and
    // hint.
    f->save = new QAction("Save", w);
    f->save->setObjectName("SaveAction");
    f->save->setToolTip("Save the settings");
    auto* guard = named<QWidget>(w, "GuardPanel1");
    // Parts of a composite are recorded under a dotted name. The German entry
    // "GuardPanel1.Lock1Button" reaches the button, while the bare "Lock1Button" entry in the file
    // does not.
    lingo::markComposite(guard);
    f->lock1 = named<QPushButton>(guard, "Lock1Button");
    f->lock1->setText("Lock 1");
    // A dialog inside the window gets a client of its own. Its label is therefore not among this
    // window's entries, and the German "Dialogtext" never reaches it here.
    auto* dialog = named<QDialog>(w, "Dialog1");
    f->dialogLabel = named<QLabel>(dialog, "DialogLabel");
    f->dialogLabel->setText("Dialog text");
    // Made after every control, so that recording at construction sees the complete window.
    if (engine) f->client = new WindowTranslator(w, engine);
    return f;
}

// Everything the window shows that a language could reach, with its design
// text and its German text (the same where nothing may change it).
struct Shown {
    // Label printed with a failed expectation.
    const char* what;
    // Reads one text from a Form, so that a single table can cover widgets, actions, list lines
    // and tabs.
    std::function<QString(const Form&)> get;
    const char* design;
    const char* german;
};
// Rows up to "Nothing reaches these" must switch between design and German texts. The rows after
// it must never change. kGerman still carries entries for several of those rows, such as Label2,
// PortLabel, AddressEdit's text, Label1's hint and DialogLabel. The table thereby checks that the
// file's entries are ignored wherever the window recorded nothing.
const std::vector<Shown> kShown = {
    {"window title", [](const Form& f) { return f.window->windowTitle(); }, "Settings", "Einstellungen"},
    {"label", [](const Form& f) { return f.label1->text(); }, "Name", "Bezeichnung"},
    {"button", [](const Form& f) { return f.ok->text(); }, "OK", "Übernehmen"},
    {"button hint", [](const Form& f) { return f.ok->toolTip(); }, "Save and close",
     "Speichern und schließen"},
    {"accessible name equal to the caption", [](const Form& f) { return f.ok->accessibleName(); }, "OK",
     "Übernehmen"},
    {"edit text", [](const Form& f) { return f.nameEdit->text(); }, "Door phone", "Türsprechstelle"},
    {"edit placeholder", [](const Form& f) { return f.nameEdit->placeholderText(); }, "Type a name",
     "Namen eingeben"},
    {"hint of a user's edit", [](const Form& f) { return f.addressEdit->toolTip(); }, "Address of the panel",
     "Adresse des Panels"},
    {"placeholder of a user's edit", [](const Form& f) { return f.addressEdit->placeholderText(); },
     "IP address", "IP-Adresse"},
    {"combo item 0", [](const Form& f) { return f.mode->itemText(0); }, "Server", "Zentrale"},
    {"combo item 1", [](const Form& f) { return f.mode->itemText(1); }, "Peer", "Direkt"},
    {"list line 0", [](const Form& f) { return f.events->item(0)->text(); }, "Ring", "Klingeln"},
    {"list line 1", [](const Form& f) { return f.events->item(1)->text(); }, "Open", "Öffnen"},
    {"group box", [](const Form& f) { return f.locks->title(); }, "Locks", "Schlösser"},
    {"tab 0", [](const Form& f) { return f.pages->tabText(0); }, "General", "Allgemein"},
    {"tab 1", [](const Form& f) { return f.pages->tabText(1); }, "Video", "Bild"},
    {"second tab widget, tab 0", [](const Form& f) { return f.pages2->tabText(0); }, "Sound", "Ton"},
    {"second tab widget, tab 1", [](const Form& f) { return f.pages2->tabText(1); }, "Mail", "Post"},
    {"action", [](const Form& f) { return f.save->text(); }, "Save", "Speichern"},
    {"action hint", [](const Form& f) { return f.save->toolTip(); }, "Save the settings",
     "Einstellungen speichern"},
    {"part of a composite", [](const Form& f) { return f.lock1->text(); }, "Lock 1", "Schloss 1"},
    // Nothing reaches these.
    {"label named like its caption", [](const Form& f) { return f.label2->text(); }, "Label2", "Label2"},
    {"port number", [](const Form& f) { return f.port->text(); }, "80", "80"},
    {"address", [](const Form& f) { return f.address->text(); }, "192.168.1.250", "192.168.1.250"},
    {"text of a user's edit", [](const Form& f) { return f.addressEdit->text(); }, "Door phone 2",
     "Door phone 2"},
    {"hint the label never had", [](const Form& f) { return f.label1->toolTip(); }, "", ""},
    {"accessible name of its own", [](const Form& f) { return f.nameEdit->accessibleName(); }, "Panel name",
     "Panel name"},
    {"label of a dialog inside the window", [](const Form& f) { return f.dialogLabel->text(); },
     "Dialog text", "Dialog text"},
};

// German for the window, its lexicon and the built-in lexicon, with entries
// the window never recorded.
const std::vector<Entry> kGerman = {
    {"Form1", "", lingo::pnCaption, "", "Einstellungen"},
    {"Label1", "Form1", lingo::pnCaption, "", "Bezeichnung"},
    {"Label1", "Form1", lingo::pnHint, "", "Tipp"},
    {"Label2", "Form1", lingo::pnCaption, "", "Etikett"},
    {"PortLabel", "Form1", lingo::pnCaption, "", "Hafen"},
    {"AddressLabel", "Form1", lingo::pnCaption, "", "Adresse"},
    {"OkButton", "Form1", lingo::pnCaption, "", "Übernehmen"},
    {"OkButton", "Form1", lingo::pnHint, "", "Speichern und schließen"},
    {"NameEdit", "Form1", pnText, "", "Türsprechstelle"},
    {"NameEdit", "Form1", pnTextHint, "", "Namen eingeben"},
    {"AddressEdit", "Form1", pnText, "", "Eingeschleust"},
    {"AddressEdit", "Form1", lingo::pnHint, "", "Adresse des Panels"},
    {"AddressEdit", "Form1", pnTextHint, "", "IP-Adresse"},
    {"ModeCombo", "Form1", lingo::code(pnItems), "0", "Zentrale"},
    {"ModeCombo", "Form1", lingo::code(pnItems), "1", "Direkt"},
    {"ModeCombo", "Form1", lingo::code(pnItems), "2", "Dritte"},
    {"EventList", "Form1", lingo::code(pnItems), "0", "Klingeln"},
    {"EventList", "Form1", lingo::code(pnItems), "1", "Öffnen"},
    {"EventList", "Form1", lingo::code(pnItems), "2", "Gast"},
    {"LockBox", "Form1", lingo::pnCaption, "", "Schlösser"},
    {"Pages", "Form1", lingo::code(pnTabs), "0", "Allgemein"},
    {"Pages", "Form1", lingo::code(pnTabs), "1", "Bild"},
    {"Pages2", "Form1", lingo::code(pnTabs), "0", "Ton"},
    {"Pages2", "Form1", lingo::code(pnTabs), "1", "Post"},
    {"SaveAction", "Form1", lingo::pnCaption, "", "Speichern"},
    {"SaveAction", "Form1", lingo::pnHint, "", "Einstellungen speichern"},
    {"GuardPanel1.Lock1Button", "Form1", lingo::pnCaption, "", "Schloss 1"},
    {"Lock1Button", "Form1", lingo::pnCaption, "", "Falsch"},
    {"Ghost", "Form1", lingo::pnCaption, "", "Geist"},
    {"Ghost.Part", "Form1", lingo::pnCaption, "", "Geisterteil"},
    {"DialogLabel", "Form1", lingo::pnCaption, "", "Dialogtext"},
    {"DialogLabel", "Dialog1", lingo::pnCaption, "", "Dialogtext"},
    {"LateLabel", "Form1", lingo::pnCaption, "", "Spät"},
};
// Item 5 of the designed lexicon and item 1 of the engine's built-in lexicon, whose key is the
// engine's object name. The built-in item only counts once translateLingo is set, as
// TheBuiltInLexiconTakesFileTextsOnlyWithTranslateLingo shows.
const std::vector<Item> kGermanItems = {
    {"DataModule1.DesignedLexicon1", 5, "SIP-Server-Modus"},
    {"LingoEngine1", 1, "> Hinzufügen <"},
};

// One engine as the program sets it up: design language "EN", signature
// "YOX_", the language folder LANGS under a temporary base folder.
class EngineTest : public ::testing::Test {
protected:
    // The engine and the lexicon are children of module, so they are destroyed along with the
    // fixture. The base folder is recorded but not yet given to the engine: scan() does that, so a
    // test can first check an engine that has no language folder.
    void SetUp() override {
        module.setObjectName("DataModule1");
        base = QString::fromStdString(testenv::makeTempDir("engine"));
        langs = base + "/LANGS";
        // The engine's object name "LingoEngine1" becomes the key of its built-in lexicon.
        engine = new LingoEngine(&module);
        engine->setObjectName("LingoEngine1");
        QObject::connect(engine, &LingoEngine::logged, [this](const QString& line) { log << line; });
        QObject::connect(engine, &LingoEngine::errorOccurred,
                         [this](const QString& text) { errors << text; });
        // Counts each request to switch language and answers it with refuse. Setting refuse to
        // true makes the engine keep the current language.
        QObject::connect(engine, &LingoEngine::languageChangeRequested, [this](bool* proceed) {
            ++queries;
            *proceed = !refuse;
        });
        // switches counts the languageChanged signals, which LanguageChangedIsEmittedOncePerSwitch
        // expects once per completed switch.
        QObject::connect(engine, &LingoEngine::languageChanged, [this] { ++switches; });
        engine->setLangFileSignature("YOX_");
        engine->setDesignLanguageName("EN");
        engine->setDefaultLanguage("EN");
        // The manager's window has tests of its own: here a run is recorded
        // and closed without saving.
        QObject::connect(engine, &LingoEngine::managerRequested, [this](bool creating, QString* made) {
            managerRuns << (creating ? "create" : "edit");
            *made = QString();
        });
        // Created after the engine is set up and attached to it by setLingoEngine. The key it gets
        // is kLexiconKey.
        lexicon = new DesignedLexicon(&module);
        lexicon->setObjectName("DesignedLexicon1");
        lexicon->setItems(kLexiconItems);
        lexicon->setLingoEngine(engine);
    }

    // Makes LANGS only when a file is written. A test that writes nothing therefore still sees no
    // folder, which is what the first test relies on.
    void write(const QString& file, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(langs));
        QFile f(langs + u'/' + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The base folder is set before the subfolder name, and only then is the list rescanned.
    void scan() {
        engine->setBaseDirectory(base);
        engine->setLangSubdirectory("LANGS");
        engine->rescanLanguages();
    }
    // Full path in the form the engine reports in getLangFilesList for a folder file.
    QString path(const QString& file) const { return langs + u'/' + file; }

    // Parent of the engine and the designed lexicon. Its name "DataModule1" is the first part of
    // kLexiconKey.
    QObject module;
    QString base, langs;
    LingoEngine* engine = nullptr;
    DesignedLexicon* lexicon = nullptr;
    // log collects the engine's logged lines, errors its error texts, and managerRuns "create" or
    // "edit" for each manager request.
    QStringList log, errors, managerRuns;
    int queries = 0, switches = 0;
    bool refuse = false;
};

// Checks every kShown row against its design or its German column. when labels each failure with
// the stage of the test.
void expectShows(const Form& f, bool german, const char* when) {
    for (const Shown& s : kShown)
        EXPECT_EQ(s.get(f), u8(german ? s.german : s.design)) << s.what << " " << when;
}

// ---- the language list ----

TEST_F(EngineTest, AMissingLanguageFolderIsNotMadeAndListsTheDesignLanguageAndBuiltInOnes) {
    // Neither an empty base folder nor a subfolder name alone yields a language folder. Position 0
    // of the list always holds the design language.
    EXPECT_TRUE(engine->langDir().isEmpty()) << "no base folder, no language folder";
    engine->setLangSubdirectory("LANGS");
    EXPECT_TRUE(engine->langDir().isEmpty());
    EXPECT_EQ(engine->getLanguagesList(), QStringList{"EN"});

    engine->setBaseDirectory(base);
    // The folder path ends with a slash.
    EXPECT_EQ(engine->langDir(), base + "/LANGS/");
    engine->rescanLanguages();
    EXPECT_FALSE(QFileInfo::exists(langs)) << "a rescan makes no folder";
    EXPECT_EQ(engine->getLanguagesList(), QStringList{"EN"});
    EXPECT_EQ(engine->getLangFilesList(), QStringList{"EN"});

    // "Missing" names no built-in resource and is dropped from langResources. "SK" is listed under
    // the name stored in its resource, while the file list keeps the resource name.
    engine->setLangResources({"SK", "Missing"});
    EXPECT_EQ(engine->getLanguagesList(), (QStringList{"EN", u8("Slovenčina")}));
    EXPECT_EQ(engine->getLangFilesList(), (QStringList{"EN", "SK"}));
    EXPECT_EQ(engine->langResources(), QStringList{"SK"})
        << "a built-in language that is not there is dropped";
    EXPECT_FALSE(QFileInfo::exists(langs));

    // Switching to a built-in language reads its resource, with no folder involved.
    EXPECT_EQ(engine->translate(u8("Slovenčina")), u8("Slovenčina"));
    EXPECT_EQ(engine->dataStruct().lookupText("Label1", "Form1", "", lingo::pnCaption), "Meno")
        << "read from the built-in file";
}

// Each case is written as a real language file, so that only the file name decides whether it is
// listed. other.lng has a foreign signature, empty.lng has no bytes, and folder.lng is a
// directory; none of these is expected in the list.
TEST_F(EngineTest, OnlyFilesWithTheExtensionInAnyLetterCaseAreListed) {
    const struct {
        const char* file;
        const char* language;
        bool listed;
    } cases[] = {
        {"a.lng", "A", true},      {"b.LNG", "B", true}, {"c.Lng", "C", true},   {"d.txt", "D", false},
        {"e.lng.bak", "E", false}, {"f", "F", false},    {"g.lngx", "G", false}, {".lng", "H", false},
    };
    for (const auto& c : cases)
        write(c.file, language(c.language, {}, {}));
    // Replacing the bracketed signature in the first line gives a file that is well formed but
    // foreign.
    write("other.lng", language("Other", {}, {}).replace("[YOX_]", "[LANGUAGE_FILE]"));
    write("empty.lng", QByteArray());
    ASSERT_TRUE(QDir().mkpath(path("folder.lng")));
    scan();
    QStringList expected{"EN"};
    for (const auto& c : cases)
        if (c.listed) expected << c.language;
    QStringList listed = engine->getLanguagesList();
    // Position 0 is always the design language. Only the listed files after it are sorted, because
    // their order is not under test here.
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, expected);
    // Position 0 holds the design language's name rather than a path, so the check starts at
    // position 1.
    for (int p = 1; p < engine->getLangFilesList().size(); ++p)
        EXPECT_TRUE(engine->getLangFilesList()[p].startsWith(langs + u'/')) << "full path";
}

// A file named "en" differs only in letter case from the design language "EN". It is still listed,
// at position 1, but switching to either spelling reads nothing and leaves the design caption in
// place.
TEST_F(EngineTest, AFileNamedLikeTheDesignLanguageIsListedButNeverChosen) {
    write("en.lng", language("en", {}, {{"Label1", "Form1", lingo::pnCaption, "", "From the file"}}));
    scan();
    EXPECT_EQ(engine->getLanguagesList(), (QStringList{"EN", "en"}));
    EXPECT_EQ(engine->getLangFilesList()[1], path("en.lng"));
    auto form = makeForm(engine);
    for (const char* name : {"en", "EN"}) {
        EXPECT_EQ(engine->translate(name), name);
        EXPECT_EQ(engine->dataStruct().count(), 0) << "position 0 reads nothing";
        EXPECT_EQ(form->label1->text(), "Name");
    }
}

// "DE" and "de" count as one language: only one entry is listed, and it is a_first.lng, which
// comes first by file name. The entry reads "Erste".
TEST_F(EngineTest, OfTwoFilesOfOneLanguageTheFirstListedWins) {
    write("a_first.lng", language("DE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Erste"}}));
    write("b_second.lng", language("de", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Zweite"}}));
    scan();
    ASSERT_EQ(engine->getLanguagesList(), (QStringList{"EN", "DE"}));
    EXPECT_EQ(engine->getLangFilesList()[1], path("a_first.lng"));
    engine->translate("DE");
    EXPECT_EQ(engine->dataStruct().lookupText("Label1", "Form1", "", lingo::pnCaption), "Erste");
}

// Run once with the editor shown and once without. With the editor, sk.lng takes the built-in
// entry's place and its text "Meno zo súboru" is read. Without the editor, the built-in resource
// "SK" stays and "Meno" is read.
TEST_F(EngineTest, AFolderFileTakesABuiltInLanguagesPlaceOnlyWithTheEditor) {
    write("sk.lng",
          language(u8("Slovenčina"), {}, {{"Label1", "Form1", lingo::pnCaption, "", "Meno zo súboru"}}));
    for (const bool editor : {true, false}) {
        engine->setLangEditorVisible(editor);
        engine->setLangResources({"SK"});
        scan();
        ASSERT_EQ(engine->getLanguagesList(), (QStringList{"EN", u8("Slovenčina")})) << editor;
        EXPECT_EQ(engine->getLangFilesList()[1], editor ? path("sk.lng") : QString("SK")) << editor;
        engine->translate(u8("Slovenčina"));
        EXPECT_EQ(engine->dataStruct().lookupText("Label1", "Form1", "", lingo::pnCaption),
                  editor ? u8("Meno zo súboru") : QString("Meno"));
    }
}

TEST_F(EngineTest, TheManagerEntriesAreOfferedByTheirSwitchesAndAManagerRunEndsInASavedLanguage) {
    const struct {
        bool creator, editor, withFile;
        QStringList tail;
    } cases[] = {
        {true, true, true, {"DE", "> Add <", "> Edit <"}},
        {true, true, false, {"EN", "> Add <"}},
        {false, true, true, {"DE", "> Edit <"}},
        {true, false, true, {"DE", "> Add <"}},
        {false, false, true, {"DE"}},
    };
    for (const auto& c : cases) {
        QFile::remove(path("de.lng"));
        if (c.withFile)
            write("de.lng", language("DE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Bezeichnung"}}));
        engine->setLangCreatorVisible(c.creator);
        engine->setLangEditorVisible(c.editor);
        scan();
        const QStringList menu = engine->menuList();
        EXPECT_EQ(menu.mid(menu.indexOf(c.tail.first())), c.tail) << c.creator << c.editor << c.withFile;
        EXPECT_EQ(engine->flags().maxAddress() + 1, menu.size()) << "a flag position for every entry";
    }
    // Second part: a manager run with both entries shown and German current.
    engine->setLangCreatorVisible(true);
    engine->setLangEditorVisible(true);
    write("de.lng", language("DE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Bezeichnung"}}));
    scan();
    engine->translate("DE");
    // A manager closed without saving leaves whatever it read in the stores:
    // the current language is read again, so the screen shows a saved language.
    int before = 0, after = 0;
    // editingStarted and editingFinished are each expected once per manager run, so twice over the
    // two entries below.
    QObject::connect(engine, &LingoEngine::editingStarted, [&] { ++before; });
    QObject::connect(engine, &LingoEngine::editingFinished, [&] { ++after; });
    // Runs after the fixture's own handler and empties both stores, as a manager that read other
    // files would. The empty answer means nothing was saved, so the engine must read DE again to
    // show "Bezeichnung".
    QObject::connect(engine, &LingoEngine::managerRequested, [this](bool, QString* made) {
        engine->dataStruct().clear();
        engine->dataLexicon().clear();
        *made = QString();
    });
    // Each manager run counts as one switch, which makes 2 for the two entries.
    switches = 0;
    for (const char* entry : {"> Add <", "> Edit <"}) {
        EXPECT_EQ(engine->translate(entry), "DE") << entry;
        EXPECT_EQ(engine->dataStruct().lookupText("Label1", "Form1", "", lingo::pnCaption), "Bezeichnung");
    }
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(switches, 2);
    EXPECT_EQ(engine->getLanguagesList(), (QStringList{"EN", "DE"}));
}

// The engine only asks for the manager: whatever answers managerRequested
// decides, and with nothing connected the entries switch nothing.
TEST_F(EngineTest, TheManagerIsAskedForByASignalAndItsAnswerIsTheLanguageSwitchedTo) {
    write("de.lng", language("DE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Bezeichnung"}}));
    scan();
    const struct {
        bool connected;
        QString answer;
        QString current;
    } cases[] = {
        {false, "", "EN"},
        {true, "", "EN"},
        {true, "DE", "DE"},
    };
    for (const auto& c : cases) {
        // Each case starts from the design language, and the design language empties the stores.
        // The lookup is therefore empty unless DE was read.
        engine->translate("EN");
        QObject::disconnect(engine, &LingoEngine::managerRequested, nullptr, nullptr);
        int asked = 0;
        if (c.connected)
            QObject::connect(engine, &LingoEngine::managerRequested, [&](bool creating, QString* made) {
                ++asked;
                EXPECT_TRUE(creating);
                *made = c.answer;
            });
        EXPECT_EQ(engine->translate("> Add <"), c.current) << c.connected << c.answer.toStdString();
        EXPECT_EQ(asked, c.connected ? 1 : 0);
        EXPECT_EQ(engine->dataStruct().lookupText("Label1", "Form1", "", lingo::pnCaption),
                  c.current == "DE" ? "Bezeichnung" : "");
    }
}

// ---- switching ----

class SwitchTest : public EngineTest {
protected:
    // de.lng carries the whole German table and its lexicon items, while fr.lng carries a single
    // caption. The window is made after the scan, so its client is created while the design
    // language is current.
    void SetUp() override {
        EngineTest::SetUp();
        write("de.lng", language("DE", {}, kGerman, kGermanItems));
        write("fr.lng", language("FR", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Nom"}}));
        scan();
        form = makeForm(engine);
    }
    // Ends the window and its client at tear-down, before the engine goes with the fixture.
    void TearDown() override { form.reset(); }
    std::unique_ptr<Form> form;
};

// A round trip through German and back. The design language must leave both the structure store
// and the lexicon store empty.
TEST_F(SwitchTest, EveryRecordedTextFollowsTheLanguageAndNothingElseDoes) {
    expectShows(*form, false, "at the start");
    EXPECT_EQ(engine->translate("DE"), "DE");
    expectShows(*form, true, "in German");
    EXPECT_GT(engine->dataStruct().count(), 0);
    EXPECT_EQ(engine->translate("EN"), "EN");
    EXPECT_EQ(engine->dataStruct().count(), 0) << "the design language empties the stores";
    EXPECT_EQ(engine->dataLexicon().lexiconCount(), 0);
    expectShows(*form, false, "back in the design language");
    engine->translate("DE");
    expectShows(*form, true, "in German again");
}

// Inspects what the client recorded at construction. Controls whose text is a name, a number, an
// address or the user's own are left out. So are the bare name of a composite's part and a
// dialog's label.
TEST_F(SwitchTest, WhatTheWindowDoesNotRecord) {
    const ComponentStructure& design = form->client->designStruct;
    const struct {
        const char* name;
        uint16_t code;
        bool recorded;
    } cases[] = {
        {"Label1", lingo::pnCaption, true},       {"Label2", lingo::pnCaption, false},
        {"PortLabel", lingo::pnCaption, false},   {"AddressLabel", lingo::pnCaption, false},
        {"AddressEdit", pnText, false},           {"AddressEdit", lingo::pnHint, true},
        {"AddressEdit", pnTextHint, true},        {"DialogLabel", lingo::pnCaption, false},
        {"Lock1Button", lingo::pnCaption, false}, {"GuardPanel1.Lock1Button", lingo::pnCaption, true},
        {"SaveAction", lingo::pnCaption, true},   {"SaveAction", lingo::pnHint, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(design.findLine(c.name, "Form1", "", c.code) >= 0, c.recorded) << c.name << " " << c.code;
    // Internal child widgets that Qt creates carry names starting with "qt_" and must not become
    // entries.
    for (int r = 0; r < design.count(); ++r) {
        EXPECT_FALSE(design.getLine(r).Name.startsWith("qt_"))
            << "Qt's own parts are no entries: " << design.getLine(r).Name.toStdString();
        // Each recorded line is marked Translated.
        EXPECT_EQ(design.getLine(r).Changeable, StructLine::Translated);
    }
    // The window's caption line is looked up with an empty owner, in the same way kGerman writes
    // it.
    EXPECT_GE(design.findLine("Form1", "", "", lingo::pnCaption), 0) << "the window's own entry has no owner";
    // components() must not contain the inner dialog.
    const auto components = form->client->components();
    EXPECT_EQ(std::count_if(components.begin(), components.end(),
                            [](QObject* o) { return o->objectName() == "Dialog1"; }),
              0)
        << "a dialog inside the window has a client of its own";
}

// The user's edit keeps typed text across both switches. Text that code sets on a recorded label,
// or typed into a recorded edit, is replaced by the language's text at the next switch, and by the
// design text on the way back.
TEST_F(SwitchTest, TheUsersTextStaysAndTextSetByCodeGoesAtTheNextSwitch) {
    form->addressEdit->setText("Front door");
    form->label1->setText("Set by code");
    form->nameEdit->setText("Typed by the user");
    engine->translate("DE");
    EXPECT_EQ(form->addressEdit->text(), "Front door");
    EXPECT_EQ(form->label1->text(), "Bezeichnung");
    EXPECT_EQ(form->nameEdit->text(), u8("Türsprechstelle")) << "a recorded edit is a design text";
    form->label1->setText("Set by code again");
    engine->translate("EN");
    EXPECT_EQ(form->addressEdit->text(), "Front door");
    EXPECT_EQ(form->label1->text(), "Name");
    EXPECT_EQ(form->nameEdit->text(), "Door phone");
}

// Recorded lines are replaced by position, whatever text they show now. Lines added after
// recording, at position 2, keep their text in German and again back in the design language. This
// holds even though the file has German entries at position 2.
TEST_F(SwitchTest, ListLinesBeyondTheRecordedOnesKeepTheirText) {
    form->events->addItem("Ring again");
    form->mode->addItem("Third");
    form->events->item(0)->setText("Whatever is there now");
    engine->translate("DE");
    EXPECT_EQ(form->events->item(0)->text(), "Klingeln") << "a recorded line goes by its position";
    EXPECT_EQ(form->events->item(2)->text(), "Ring again");
    EXPECT_EQ(form->mode->itemText(2), "Third");
    engine->translate("EN");
    EXPECT_EQ(form->events->item(0)->text(), "Ring");
    EXPECT_EQ(form->events->item(2)->text(), "Ring again");
}

// de.lng is rewritten to name BASE as its superior. "de" finds the file although the case differs,
// and BASE is read. The file's own entries are not read, because its header names "DE"; translate
// still returns the spelling it was given. Switching to "DE" reads both.
TEST_F(SwitchTest, ANameInOtherLetterCaseFindsTheLanguageButReadsOnlyItsSuperiors) {
    write("base.lng", language("BASE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Basis"}}));
    write("de.lng", language("DE", "BASE", {{"LockBox", "Form1", lingo::pnCaption, "", "Schlösser"}}));
    scan();
    EXPECT_EQ(engine->translate("de"), "de");
    EXPECT_EQ(form->label1->text(), "Basis") << "the superior language is read";
    EXPECT_EQ(form->locks->title(), "Locks") << "the header names DE, not de";
    EXPECT_EQ(engine->translate("DE"), "DE");
    EXPECT_EQ(form->label1->text(), "Basis");
    EXPECT_EQ(form->locks->title(), u8("Schlösser"));
}

// An entry with a null text in DE keeps BASE's "Basis". OkButton has no text anywhere in the chain
// and falls back to its design caption.
TEST_F(SwitchTest, AnUntranslatedEntryKeepsTheSuperiorLanguagesText) {
    write("base.lng", language("BASE", {},
                               {{"Label1", "Form1", lingo::pnCaption, "", "Basis"},
                                {"LockBox", "Form1", lingo::pnCaption, "", "Basisschlösser"}}));
    write("de.lng", language("DE", "BASE",
                             {{"Label1", "Form1", lingo::pnCaption, "", nullptr},
                              {"LockBox", "Form1", lingo::pnCaption, "", "Schlösser"},
                              {"OkButton", "Form1", lingo::pnCaption, "", nullptr}}));
    scan();
    engine->translate("DE");
    EXPECT_EQ(form->label1->text(), "Basis");
    EXPECT_EQ(form->locks->title(), u8("Schlösser"));
    EXPECT_EQ(form->ok->text(), "OK") << "untranslated in the whole chain: the design text";
}

// Language i writes its own name into widgets[i], so the stores show which files were read. A loop
// must add exactly one log line while everything read up to that point stays. In the last two
// cases the chain ends at the default language A with no loop logged. Each case then resets the
// default and returns to EN.
TEST_F(SwitchTest, ASuperiorChainThatLoopsEndsWithALogLine) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> chain; // language, superior
        const char* fallback;                                   // DefaultLanguage
        int loops;
    } cases[] = {
        {"A names itself", {{"A", "A"}}, "EN", 1},
        {"A and B name each other", {{"A", "B"}, {"B", "A"}}, "EN", 1},
        {"B and C name each other above A", {{"A", "B"}, {"B", "C"}, {"C", "B"}}, "EN", 1},
        {"A names none and is the default language", {{"A", ""}}, "A", 0},
        {"B names none and A is the default language", {{"A", "B"}, {"B", ""}}, "A", 0},
    };
    const char* widgets[] = {"Label1", "LockBox", "OkButton"};
    for (const auto& c : cases) {
        // The files of the previous case are removed so that a shorter chain does not find them.
        for (const char* f : {"a.lng", "b.lng", "c.lng"})
            QFile::remove(path(f));
        for (size_t i = 0; i < c.chain.size(); ++i) {
            const auto& [name, superior] = c.chain[i];
            // The file name is the lower-cased language name, such as "a.lng" for "A".
            write(QString::fromLatin1(name).toLower() + ".lng",
                  language(name, superior, {{widgets[i], "Form1", lingo::pnCaption, "", name}}));
        }
        scan();
        engine->setDefaultLanguage(c.fallback);
        log.clear();
        EXPECT_EQ(engine->translate("A"), "A") << c.what;
        EXPECT_EQ(log.filter("LINGO: the superior languages of").size(), c.loops)
            << c.what << ": " << log.join(" | ").toStdString();
        for (size_t i = 0; i < c.chain.size(); ++i)
            EXPECT_EQ(engine->dataStruct().lookupText(widgets[i], "Form1", "", lingo::pnCaption),
                      c.chain[i].first)
                << c.what << ": what was read stays";
        EXPECT_EQ(form->label1->text(), "A") << c.what;
        engine->setDefaultLanguage("EN");
        engine->translate("EN");
    }
}

// Each case starts in French, so the failed switch has to move away from a language that is not
// the design one. The failed read must return "EN", keep "DE" as failedLanguage, empty both
// stores, and count one switch. It must also bring the lexicon back to its design text and add a
// single log line naming the file and the reason.
TEST_F(SwitchTest, AFileThatFailsToReadShowsTheDesignTextsAndIsLoggedOnce) {
    write("base.lng", language("BASE", {}, {{"Label1", "Form1", lingo::pnCaption, "", "Basis"}},
                               {{"DataModule1.DesignedLexicon1", 5, "Basismodus"}}));
    const struct {
        const char* what;
        std::function<void()> breakIt;
        const char* reason;
    } cases[] = {
        {"gone", [this] { QFile::remove(path("de.lng")); }, "gone"},
        {"wrong signature",
         [this] { write("de.lng", language("DE", "BASE", kGerman).replace("[YOX_]", "[OTHER]")); },
         "first line"},
        {"broken after its superior was read",
         [this] {
             // Inserts, right after the lexicon strings marker, a lexicon line with an empty name.
             // BASE reads without trouble, so the failure comes after part of the chain has
             // already been read.
             write("de.lng",
                   language("DE", "BASE", kGerman)
                       .replace("0\t%LEXICON_STRINGS\r\n", "0\t%LEXICON_STRINGS\r\n0\t%LEXICON_NAME=;\r\n"));
         },
         "lexicon without a name"},
    };
    for (const auto& c : cases) {
        // de.lng is rewritten whole at the start of each case, because the previous case removed
        // or damaged it.
        write("de.lng", language("DE", "BASE", kGerman, kGermanItems));
        scan();
        ASSERT_EQ(engine->translate("FR"), "FR");
        ASSERT_EQ(form->label1->text(), "Nom");
        c.breakIt();
        log.clear();
        switches = 0;
        EXPECT_EQ(engine->translate("DE"), "EN") << c.what;
        EXPECT_EQ(engine->currentLanguage(), "EN");
        EXPECT_EQ(engine->failedLanguage(), "DE") << c.what;
        EXPECT_EQ(engine->dataStruct().count(), 0) << c.what << ": the stores are emptied";
        EXPECT_EQ(engine->dataLexicon().lexiconCount(), 0) << c.what;
        EXPECT_EQ(switches, 1) << c.what;
        expectShows(*form, false, c.what);
        EXPECT_EQ(lexicon->getItem(5), "SIP Server Mode") << c.what;
        ASSERT_EQ(log.size(), 1) << c.what << ": " << log.join(" | ").toStdString();
        EXPECT_TRUE(log[0].contains(path("de.lng"))) << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(c.reason)) << log[0].toStdString();
        // A later switch that succeeds clears failedLanguage.
        EXPECT_EQ(engine->translate("FR"), "FR");
        EXPECT_TRUE(engine->failedLanguage().isEmpty()) << "a switch that read forgets the failure";
    }
}

// Names not on the list, including an empty name and "DE " with a trailing space, return the
// current language. They fire no languageChanged and leave the stores untouched.
TEST_F(SwitchTest, AnUnlistedNameChangesNothing) {
    engine->translate("DE");
    const int rows = engine->dataStruct().count();
    switches = 0;
    for (const char* name : {"IT", "", "DE "}) {
        EXPECT_EQ(engine->translate(name), "DE") << name;
        EXPECT_EQ(engine->dataStruct().count(), rows);
    }
    EXPECT_EQ(switches, 0);
    expectShows(*form, true, "after unlisted names");
}

// The chooser is moved to FR by code first, as a user's pick would move it. queries stays at 1
// after both that change and the explicit call, so the index change itself asks nothing. After the
// refusal the chooser shows DE again.
TEST_F(SwitchTest, ARefusedSwitchKeepsEverythingAndTheChooserShowsTheCurrentLanguage) {
    LanguageCombo chooser;
    chooser.setLingoEngine(engine);
    engine->translate("DE");
    ASSERT_EQ(chooser.currentText(), "DE");
    const int rows = engine->dataStruct().count();
    refuse = true;
    switches = queries = 0;
    chooser.setCurrentIndex(chooser.findText("FR")); // the user's pick, before the switch is asked for
    EXPECT_EQ(engine->translate("FR"), "DE");
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(engine->currentLanguage(), "DE");
    EXPECT_EQ(engine->dataStruct().count(), rows);
    EXPECT_EQ(chooser.currentText(), "DE");
    expectShows(*form, true, "after a refused switch");
}

// A repeated "DE" still counts as a switch. An unlisted "XX" counts none. Each manager entry
// counts one, because it ends by reading the saved language again.
TEST_F(SwitchTest, LanguageChangedIsEmittedOncePerSwitch) {
    int clientCalls = 0;
    QObject::connect(form->client, &WindowTranslator::languageChanged, [&] { ++clientCalls; });
    const struct {
        const char* name;
        int fired;
    } cases[] = {{"DE", 1},
                 {"DE", 1},
                 {"FR", 1},
                 {"EN", 1},
                 {"XX", 0},
                 // A manager run ends in a saved language read again.
                 {"> Add <", 1},
                 {"> Edit <", 1}};
    for (const auto& c : cases) {
        switches = clientCalls = 0;
        engine->translate(c.name);
        EXPECT_EQ(switches, c.fired) << c.name;
        EXPECT_EQ(clientCalls, c.fired) << c.name;
    }
}

// With the default language equal to the design language, the first activation sets isInitialized
// and rescans, so it finds it.lng written after the fixture's scan. It neither asks for a switch
// nor makes one.
TEST_F(SwitchTest, FirstActivationWithTheDesignLanguageAsDefaultOnlyRescans) {
    write("it.lng", language("IT", {}, {}));
    engine->firstActivation();
    EXPECT_TRUE(engine->isInitialized());
    EXPECT_EQ(engine->currentLanguage(), "EN");
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(engine->getLanguagesList().contains("IT")) << "rescanned";
}

// ---- built-in texts ----

TEST_F(EngineTest, TheBuiltInTextsFollowTheLanguageName) {
    const struct {
        const char* design;
        const char* fallback; // DefaultLanguage
        const char* add;
        bool internal;
    } cases[] = {
        {"Slovenčina", "", "> Pridať jazyk <", true},
        {"SLOVAK", "", "> Pridať jazyk <", true},
        {"Čeština", "", "> Přidat jazyk <", true},
        {"čeština ", "", "> Add <", false}, // Czech names must match whole
        {"Deutsch (Tschechisch)", "", "> Přidat jazyk <", true},
        {"Schechisch", "", "> Add <", false},
        {"EN", "", "> Add <", false},
        {"English", "", "> Add <", true},
        {"Slovak English", "", "> Add <", true}, // the last test that matches decides
        {"Czech", "", "> Přidat jazyk <", true},
        {"EN", "Čeština", "> Přidat jazyk <", false},
    };
    for (const auto& c : cases) {
        engine->setDesignLanguageName(u8(c.design));
        // An empty fallback makes the default language the same as the design language.
        engine->setDefaultLanguage(*c.fallback ? u8(c.fallback) : u8(c.design));
        ASSERT_EQ(engine->currentLanguage(), u8(c.design));
        EXPECT_EQ(engine->builtInLexicon()->getItem(BuiltInItem::Add), u8(c.add))
            << c.design << " " << c.fallback;
        EXPECT_EQ(engine->isInternalLanguage(), c.internal) << c.design << " " << c.fallback;
        // The menu is only rebuilt on request. Position 1 is the "add" entry here, because no
        // folder is set and so nothing lies between it and the design language.
        engine->rebuildLanguageLists();
        EXPECT_EQ(engine->menuList().value(1), u8(c.add)) << "the chooser entry follows: " << c.design;
    }
}

// A Czech file brings the Czech built-in texts on a switch, not at the scan. The Czech edit entry
// then starts an edit run and returns to Čeština, and the switch back to EN restores the English
// texts.
TEST_F(EngineTest, ASwitchToACzechFileBringsTheCzechBuiltInTexts) {
    write("cz.lng", language(u8("Čeština"), {}, {}));
    scan();
    EXPECT_FALSE(engine->isInternalLanguage());
    engine->translate(u8("Čeština"));
    EXPECT_TRUE(engine->isInternalLanguage());
    EXPECT_TRUE(engine->menuList().contains(u8("> Přidat jazyk <")));
    EXPECT_TRUE(engine->menuList().contains(u8("> Upravit jazyk <")));
    EXPECT_EQ(engine->translate(u8("> Upravit jazyk <")), u8("Čeština"));
    EXPECT_EQ(managerRuns, QStringList{"edit"}) << "the Czech entry is the editor's";
    engine->translate("EN");
    EXPECT_EQ(engine->builtInLexicon()->getItem(BuiltInItem::WrongPath), "Wrong path to language files!");
}

// ---- flags ----

TEST(FlagsListTest, OnlySixteenBySixteenPicturesBecomeFlags) {
    // Each addFlag takes the next position whether or not the picture is accepted. Six cases leave
    // maxAddress at 5, and a rejected position reports image index -1 and a null icon.
    const struct {
        const char* what;
        QImage picture;
        bool taken;
    } cases[] = {
        {"16 x 16 bitmap", filled(16, 16, QImage::Format_RGB32, Qt::red), true},
        {"16 x 16 icon", filled(16, 16, QImage::Format_ARGB32, Qt::red), true},
        {"8 x 8", filled(8, 8, QImage::Format_RGB32, Qt::red), false},
        {"16 x 15", filled(16, 15, QImage::Format_RGB32, Qt::red), false},
        {"32 x 32", filled(32, 32, QImage::Format_RGB32, Qt::red), false},
        {"none", QImage(), false},
    };
    FlagList flags;
    EXPECT_EQ(flags.maxAddress(), -1);
    for (const auto& c : cases) {
        const int position = flags.maxAddress() + 1;
        const int index = flags.addFlag(c.picture);
        EXPECT_EQ(index >= 0, c.taken) << c.what;
        EXPECT_EQ(flags.getImageIndex(position), index) << c.what;
        EXPECT_EQ(flags.icon(position).isNull(), !c.taken) << c.what;
    }
    EXPECT_EQ(flags.maxAddress(), 5);
    EXPECT_EQ(flags.getImageIndex(6), -1);
    EXPECT_EQ(flags.getImageIndex(-1), -1);
    // Rewriting position 0 with a null picture fails and clears that position. Rewriting past the
    // end appends, so position 40 becomes position 6.
    EXPECT_EQ(flags.rewriteFlag(0, QImage()), -1);
    EXPECT_EQ(flags.getImageIndex(0), -1);
    EXPECT_GE(flags.rewriteFlag(2, cases[0].picture), 0);
    EXPECT_GE(flags.rewriteFlag(40, cases[0].picture), 0) << "beyond the end: appended";
    EXPECT_EQ(flags.maxAddress(), 6);
    // Importing image index 1 of flags gives index 0 in the new list. The failed import of index
    // 99 still takes a position, so maxAddress ends at 1.
    FlagList other;
    EXPECT_EQ(other.importFlag(flags, flags.getImageIndex(1)), 0);
    EXPECT_EQ(other.importFlag(flags, 99), -1);
    EXPECT_EQ(other.maxAddress(), 1);
}

// White becomes transparent for an RGB32 picture but stays opaque for an ARGB32 one. The blue
// pixel survives in both cases.
TEST(FlagsListTest, WhiteIsTheTransparentColourOfABitmapFlag) {
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        QImage picture = filled(16, 16, format, Qt::white);
        picture.setPixelColor(3, 5, Qt::blue);
        FlagList flags;
        const QImage& flag = flags.image(flags.addFlag(picture));
        const bool bitmap = format == QImage::Format_RGB32;
        EXPECT_EQ(qAlpha(flag.pixel(0, 0)), bitmap ? 0 : 255)
            << "white of a " << (bitmap ? "bitmap" : "icon");
        EXPECT_EQ(flag.pixelColor(3, 5), QColor(Qt::blue));
    }
}

// The design flag is scaled down to fit 16 x 16, keeping its proportions, and is never enlarged.
// It is centred on white. For 32 x 16 the scale is 0.5, giving 16 x 8 at y = (16 - 8) / 2 = 4. For
// 48 x 16 the height comes to 5, at y = (16 - 5) / 2 = 5. A 6 x 3 picture stays that size at (5,
// 6).
TEST_F(EngineTest, TheDesignFlagIsRedrawnIntoSixteenBySixteenCentred) {
    const struct {
        int width, height;
        QRect drawn;
    } cases[] = {
        {32, 16, QRect(0, 4, 16, 8)},  {16, 32, QRect(4, 0, 8, 16)}, {8, 8, QRect(4, 4, 8, 8)},
        {16, 16, QRect(0, 0, 16, 16)}, {48, 16, QRect(0, 5, 16, 5)}, {6, 3, QRect(5, 6, 6, 3)},
    };
    for (const auto& c : cases) {
        engine->setDesignLangFlag(filled(c.width, c.height, QImage::Format_RGB32, Qt::red));
        const QImage& flag = engine->designLangFlag();
        ASSERT_EQ(flag.size(), QSize(16, 16)) << c.width << "x" << c.height;
        // Flag position 0 belongs to the design language. On that copy the white margin must be
        // transparent.
        const QImage& shown = engine->flags().image(engine->flags().getImageIndex(0));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = c.drawn.contains(x, y);
                EXPECT_EQ(flag.pixelColor(x, y), in ? QColor(Qt::red) : QColor(Qt::white))
                    << c.width << "x" << c.height << " at " << x << "," << y;
                EXPECT_EQ(qAlpha(shown.pixel(x, y)), in ? 255 : 0) << "the white around it is transparent";
            }
    }
    // A null picture removes the design flag.
    engine->setDesignLangFlag(QImage());
    EXPECT_EQ(engine->flags().getImageIndex(0), -1);
}

// Only the 16 x 16 BMP becomes a flag. The 32 x 32 picture and bytes that are no picture leave the
// language with no image index.
TEST_F(EngineTest, AFlagInAFileCountsOnlyAtSixteenBySixteen) {
    write("de.lng", language("DE", {}, {}, {}, bmpOf(16, 16)));
    write("fr.lng", language("FR", {}, {}, {}, bmpOf(32, 32)));
    write("it.lng", language("IT", {}, {}, {}, "no picture"));
    scan();
    const struct {
        const char* name;
        bool flag;
    } cases[] = {{"DE", true}, {"FR", false}, {"IT", false}};
    for (const auto& c : cases) {
        const int p = static_cast<int>(engine->getLanguagesList().indexOf(c.name));
        ASSERT_GT(p, 0) << c.name;
        EXPECT_EQ(engine->flags().getImageIndex(p) >= 0, c.flag) << c.name;
    }
}

// ---- lexicons ----

TEST_F(EngineTest, CompleteStringReplacesWellFormedLinksOnly) {
    EXPECT_EQ(lexicon->getLink(12), u8("«#12;"));
    const struct {
        const char* text;
        QString completed;
    } cases[] = {
        {"«#1;«#2;", kLexiconItems[1] + kLexiconItems[2]},
        {"Mode: «#5;.", "Mode: SIP Server Mode."},
        {"«#99;", "???"},
        {"«#7;", "???"},
        {"«#00006;", "P2P Mode"},
        {"«#99999999999999999999;", "???"},
        {"«#;", u8("«#;")},
        {"«#12", u8("«#12")},
        {"«#a;", u8("«#a;")},
        {"«#1x;", u8("«#1x;")},
        {"«#-1;", u8("«#-1;")},
        {"end «#x", u8("end «#x")},
        {"end «#", u8("end «#")},
        {"«", u8("«")},
        {"«#«#5;", u8("«#SIP Server Mode")},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lexicon->completeString(u8(c.text)), c.completed) << c.text;
}

// At a switch the lexicon takes item 5 from the file and fires languageChanged once. Item 6, which
// the file lacks, keeps its design text. At EN the design text returns. createItem appends after
// the last index, 6, so the new item is 7 and can be linked at once.
TEST_F(EngineTest, ADesignedLexiconTakesTheLanguagesItemAndGivesItBackAtTheDesignLanguage) {
    EXPECT_EQ(lexicon->key(), kLexiconKey);
    write("de.lng", language("DE", {}, {}, kGermanItems));
    scan();
    int told = 0;
    QObject::connect(lexicon, &Lexicon::languageChanged, [&] { ++told; });
    engine->translate("DE");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(lexicon->getItem(5), "SIP-Server-Modus");
    EXPECT_EQ(lexicon->getItem(6), "P2P Mode") << "an item the language lacks";
    EXPECT_EQ(lexicon->completeString(u8("«#5;")), "SIP-Server-Modus");
    EXPECT_EQ(lexicon->designText(5), "SIP Server Mode");
    EXPECT_TRUE(lexicon->getItem(7).isEmpty()) << "outside the items";
    EXPECT_TRUE(lexicon->getItem(-1).isEmpty());
    engine->translate("EN");
    EXPECT_EQ(lexicon->getItem(5), "SIP Server Mode");
    EXPECT_EQ(lexicon->maxItemIndex(), 6);
    EXPECT_EQ(lexicon->createItem("New"), 7);
    EXPECT_EQ(lexicon->completeString(u8("«#7;")), "New");
}

// The built-in lexicon ignores the file's item until translateLingo is set, after which getItem
// reads it at once. The menu keeps the old text until the lists are rebuilt. Position 2 is the
// "add" entry, after EN and DE.
TEST_F(EngineTest, TheBuiltInLexiconTakesFileTextsOnlyWithTranslateLingo) {
    EXPECT_EQ(engine->builtInLexicon()->key(), "LingoEngine1");
    write("de.lng", language("DE", {}, {}, kGermanItems));
    scan();
    engine->translate("DE");
    EXPECT_EQ(engine->builtInLexicon()->getItem(BuiltInItem::Add), "> Add <");
    EXPECT_EQ(engine->menuList().value(2), "> Add <");
    engine->translateLingo = true;
    EXPECT_EQ(engine->builtInLexicon()->getItem(BuiltInItem::Add), u8("> Hinzufügen <"));
    EXPECT_EQ(engine->builtInLexicon()->getItem(BuiltInItem::Edit), "> Edit <") << "an item the file lacks";
    engine->rebuildLanguageLists();
    EXPECT_EQ(engine->menuList().value(2), u8("> Hinzufügen <"));
}

// ---- the translation client, on its own ----

TEST_F(SwitchTest, AWindowCreatedAfterASwitchShowsTheLanguageAtOnce) {
    engine->translate("DE");
    engine->firstActivation();
    ASSERT_TRUE(engine->isInitialized());
    form.reset();
    auto late = makeForm(engine);
    expectShows(*late, false, "before the window's start-up ended");
    late->client->ownerCreated();
    expectShows(*late, true, "once the window was created");
    engine->translate("EN");
    expectShows(*late, false, "back in the design language");
    late->client->ownerCreated();
    expectShows(*late, false, "created in the design language");
}

// A control under another window, or a null control, is refused; the refused control keeps its
// name and nothing is recorded. An accepted control is renamed to the given name, recorded, and
// translated at once when asked to be. With an empty name and no translation it keeps both its
// name and its text, but is still recorded.
TEST_F(SwitchTest, AddComponentTakesOnlyTheWindowsOwn) {
    QWidget elsewhere;
    elsewhere.setObjectName("Form2");
    auto* foreign = named<QLabel>(&elsewhere, "ForeignLabel");
    foreign->setText("Foreign");
    const int rows = form->client->designStruct.count();
    EXPECT_FALSE(form->client->addComponent(foreign, "LateLabel", true));
    EXPECT_EQ(foreign->objectName(), "ForeignLabel") << "nothing done";
    EXPECT_FALSE(form->client->addComponent(nullptr, "LateLabel", true));
    EXPECT_EQ(form->client->designStruct.count(), rows);

    engine->translate("DE");
    auto* late = new QLabel("Late", form->locks);
    EXPECT_TRUE(form->client->addComponent(late, "LateLabel", true));
    EXPECT_EQ(late->objectName(), "LateLabel");
    EXPECT_EQ(late->text(), u8("Spät"));
    EXPECT_GE(form->client->designStruct.findLine("LateLabel", "Form1", "", lingo::pnCaption), 0);
    engine->translate("EN");
    EXPECT_EQ(late->text(), "Late");

    auto* quiet = named<QLabel>(form->window.get(), "QuietLabel");
    quiet->setText("Quiet");
    engine->translate("DE");
    EXPECT_TRUE(form->client->addComponent(quiet, "", false));
    EXPECT_EQ(quiet->objectName(), "QuietLabel");
    EXPECT_EQ(quiet->text(), "Quiet");
    EXPECT_GE(form->client->designStruct.findLine("QuietLabel", "Form1", "", lingo::pnCaption), 0)
        << "recorded";
}

// shownTexts mirrors designStruct row for row, with the same keys, but carries what each control
// shows now. That includes text set by code after the switch. The user's edit text is absent from
// both.
TEST_F(SwitchTest, ShownTextsHoldsTheCurrentTextOfEveryRecordedKey) {
    const ComponentStructure& design = form->client->designStruct;
    engine->translate("DE");
    form->label1->setText("Changed");
    const ComponentStructure shown = form->client->shownTexts();
    ASSERT_EQ(shown.count(), design.count());
    for (int r = 0; r < design.count(); ++r) {
        const StructLine d = design.getLine(r), s = shown.getLine(r);
        EXPECT_EQ(s.Name, d.Name);
        EXPECT_EQ(s.Parent, d.Parent);
        EXPECT_EQ(s.Properties, d.Properties);
        EXPECT_EQ(s.ItemAddr, d.ItemAddr);
    }
    const struct {
        const char* name;
        uint16_t code;
        const char* item;
        const char* text;
    } cases[] = {
        {"Label1", lingo::pnCaption, "", "Changed"},
        {"OkButton", lingo::pnCaption, "", "Übernehmen"},
        {"EventList", lingo::code(pnItems), "1", "Öffnen"},
        {"Pages2", lingo::code(pnTabs), "0", "Ton"},
        {"GuardPanel1.Lock1Button", lingo::pnCaption, "", "Schloss 1"},
    };
    for (const auto& c : cases) {
        const int r = shown.findLine(c.name, "Form1", c.item, c.code);
        ASSERT_GE(r, 0) << c.name;
        EXPECT_EQ(shown.getLine(r).Text, u8(c.text)) << c.name;
    }
    EXPECT_LT(shown.findLine("AddressEdit", "Form1", "", pnText), 0);
}

// A component counts when its name, or the part before its first dot, is a recorded name of that
// window. The window itself is found with an empty owner. Owner names must match in letter case.
// Names that only appear in the file, such as Ghost, are not registered.
TEST_F(SwitchTest, IsRegisteredMatchesTheWindowAndItsComponents) {
    const struct {
        const char* owner;
        const char* component;
        bool registered;
    } cases[] = {
        {"Form1", "Label1", true},
        {"Form1", "GuardPanel1.Lock1Button", true},
        {"Form1", "Label1.Anything", true},
        {"Form1", "Ghost", false},
        {"Form1", "Ghost.Part", false},
        {"Form1", ".Label1", false},
        {"Form1", "DialogLabel", false},
        {"Form2", "Label1", false},
        {"", "Form1", true},
        {"", "Label1", false},
        {"form1", "Label1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->clients().isRegistered(c.owner, c.component), c.registered)
            << c.owner << " / " << c.component;
    // Destroying the window drops its client, so neither its components nor the window itself are
    // registered any more.
    form.reset();
    EXPECT_FALSE(engine->clients().isRegistered("Form1", "Label1")) << "a destroyed client drops out";
    EXPECT_FALSE(engine->clients().isRegistered("", "Form1"));
}

} // namespace
