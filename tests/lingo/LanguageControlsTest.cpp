// The controls that translate themselves: the language choosers against a real
// engine with language files in a temporary folder, the string list and the
// rich text against a designed lexicon, and the valued label.
#include "lingo/LingoEngine.h"
#include "lingo/extras/LanguageCombo.h"
#include "lingo/extras/LingoRichEdit.h"
#include "lingo/extras/LingoStrings.h"
#include "lingo/extras/ValuedLabel.h"
#include "lingo/lexicons/DesignedLexicon.h"
#include "lingo/lexicons/ProgrammableLexicon.h"
#include "lingo/ui/LanguageFlagsCombo.h"
#include "support/TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace lingo;

// Readable failures.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// Failure printer for string lists: each entry quoted and followed by a space, all inside braces.
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& s : list)
        *os << '"' << s.toStdString() << "\" ";
    *os << '}';
}

namespace {

// Encodes a solid-colour picture of the given size as BMP bytes in memory. The flag tests pass it
// as a language's flag, and its size decides whether a picture is expected.
QByteArray bmpOf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return buffer.data();
}

// One lexicon section of a language file. key names the lexicon, and items maps item number to
// text; the std::map writes the numbers in ascending order.
struct LexiconTexts {
    QString key;
    std::map<int, QString> items;
};

// A language file as the engine reads it: signature, header, lexicons,
// reserved section and an optional flag.
void writeLanguage(const QString& path, const QString& name, const QByteArray& flag = {},
                   const std::vector<LexiconTexts>& lexicons = {}) {
    // Signature line, header with the language name and file version, then the start of the
    // lexicon strings.
    QStringList lines{QStringLiteral("[LANGUAGE_FILE]"),
                      QStringLiteral("0\t%LANGUAGE_NAME=\"%1\"\t%FILEVER=THLF1;").arg(name),
                      QStringLiteral("0\t%LEXICON_STRINGS")};
    for (const LexiconTexts& l : lexicons) {
        lines << QStringLiteral("0\t%LEXICON_NAME=%1;").arg(l.key);
        // Each item becomes a line of its number, a tab and the text in double quotes.
        for (const auto& [n, text] : l.items)
            lines << QStringLiteral("%1\t\"%2\"").arg(n).arg(text);
    }
    // The reserved section is written with nothing under it.
    lines << QStringLiteral("0\t%SMART_STRINGS");
    if (!flag.isEmpty()) {
        lines << QStringLiteral("0\t%FLAG_ICON");
        // The flag bytes go out as upper-case hex, 50 bytes (100 digits) a line, the lines
        // numbered from 0. Because the loop runs while i <= size, a 50-byte flag gives two lines:
        // bytes 0 to 49, then an empty one from mid(50, 50).
        for (int i = 0, line = 0; i <= flag.size(); i += 50, ++line)
            lines << QString::number(line) + u'\t' + QString::fromLatin1(flag.mid(i, 50).toHex().toUpper());
    }
    QFile file(path);
    // ASSERT in a void helper only leaves this function; the test that called it carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // Lines are joined with CRLF and end with one, written as UTF-8.
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

// Matches the object names SetUp gives the owner and the designed lexicon, joined by a dot; tests
// use it to address that lexicon's translated texts.
const QString kKey = QStringLiteral("DataModule1.DesignedLexicon1");

// One engine with the design language "EN", its language folder, and the
// designed lexicon "DataModule1.DesignedLexicon1" with three items.
class LingoFixture : public ::testing::Test {
protected:
    // The engine and the lexicon are created with owner as parent, so Qt destroys them with it.
    // The connected lambdas collect error texts, count change requests and switches, and answer
    // each request from refuse.
    void SetUp() override {
        owner.setObjectName(QStringLiteral("DataModule1"));
        // langs ends in "/LANGS"; scan splits it back into a base folder and that subdirectory.
        langs = QString::fromStdString(testenv::makeTempDir("lingo")) + QStringLiteral("/LANGS");
        ASSERT_TRUE(QDir().mkpath(langs));
        engine = new LingoEngine(&owner);
        engine->setObjectName(QStringLiteral("LingoEngine1"));
        QObject::connect(engine, &LingoEngine::errorOccurred,
                         [this](const QString& text) { errors << text; });
        // The engine asks through a pointer; writing false into it refuses the switch.
        QObject::connect(engine, &LingoEngine::languageChangeRequested, [this](bool* proceed) {
            ++queries;
            *proceed = !refuse;
        });
        QObject::connect(engine, &LingoEngine::languageChanged, [this] { ++switches; });
        lexicon = new DesignedLexicon(&owner);
        lexicon->setObjectName(QStringLiteral("DesignedLexicon1"));
        // Three items, reached from text by the links «#0;, «#1; and «#2;.
        lexicon->setItems({QStringLiteral("Hello"), QStringLiteral("World"), QStringLiteral("Bye")});
        lexicon->setLingoEngine(engine);
    }

    // Points the engine at the language folder once the files are there.
    void scan() {
        // The engine is pointed at the files only here, so tests write their language files first.
        // For langs "/tmp/x/LANGS", section(u'/', 0, -2) gives the base "/tmp/x".
        engine->setDesignLanguageName(QStringLiteral("EN"));
        engine->setBaseDirectory(langs.section(u'/', 0, -2));
        engine->setLangSubdirectory(QStringLiteral("LANGS"));
        engine->rescanLanguages();
    }
    // Full path of a file in the language folder.
    QString lang(const QString& file) const { return langs + u'/' + file; }

    QObject owner;
    QString langs;
    LingoEngine* engine = nullptr;
    DesignedLexicon* lexicon = nullptr;
    QStringList errors;
    int queries = 0, switches = 0;
    bool refuse = false;
};

// Captions of all entries in order, for comparing with the engine's menu list.
QStringList itemsOf(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

// Whether client is among the components the engine has registered as its clients.
bool registered(const LingoEngine& engine, const QObject* client) {
    const auto all = engine.clients().components();
    return std::find(all.begin(), all.end(), client) != all.end();
}

// What QComboBox does when the user chooses an entry in its popup.
void pick(QComboBox& box, const QString& caption) {
    // findText matches whole captions; a missing caption fails the test before any index is set.
    const int index = box.findText(caption);
    ASSERT_GE(index, 0) << caption.toStdString();
    // The index is set first and activated emitted after, as the popup does; the choosers react to
    // activated.
    box.setCurrentIndex(index);
    emit box.activated(index);
}

// ---- both choosers ----

template <class Chooser> class ChooserTest : public LingoFixture {
protected:
    // DE gets a 16 by 16 flag, FR none. The signals are connected before setLingoEngine, so
    // anything the chooser emits while being filled on attach is counted too.
    void SetUp() override {
        LingoFixture::SetUp();
        writeLanguage(lang("de.lng"), QStringLiteral("DE"), bmpOf(16, 16));
        writeLanguage(lang("fr.lng"), QStringLiteral("FR"));
        scan();
        chooser = std::make_unique<Chooser>();
        QObject::connect(chooser.get(), &Chooser::languagePicked,
                         [this, picker = chooser.get()] { senders.push_back(picker); });
        QObject::connect(chooser.get(), &QComboBox::activated, [this] { ++activations; });
        QObject::connect(chooser.get(), &QComboBox::currentIndexChanged, [this] { ++indexChanges; });
        chooser->setLingoEngine(engine);
    }
    // The chooser goes before the fixture's members, while the engine it is registered with still
    // lives.
    void TearDown() override { chooser.reset(); }

    std::unique_ptr<Chooser> chooser;
    std::vector<QObject*> senders;
    int activations = 0, indexChanges = 0;
};

using Choosers = ::testing::Types<LanguageCombo, LanguageFlagsCombo>;
// Every typed test below runs once for each of the two chooser types.
TYPED_TEST_SUITE(ChooserTest, Choosers);

TYPED_TEST(ChooserTest, TakesTheEngineListAtOnceAndFollowsItsRegistry) {
    auto& box = *this->chooser;
    EXPECT_EQ(box.accessibleName(), "Language");
    EXPECT_FALSE(box.isEditable());
    EXPECT_EQ(itemsOf(box), this->engine->menuList());
    // Three languages and two manager entries.
    EXPECT_EQ(this->engine->menuList().size(), 5) << "EN, DE, FR, > Add <, > Edit <";
    EXPECT_EQ(box.currentText(), "EN");
    EXPECT_TRUE(registered(*this->engine, &box));

    LingoEngine other(&this->owner);
    other.setDesignLanguageName(QStringLiteral("Other"));
    // Moving to another engine leaves the old engine's registry and refills from the new one's
    // menu list.
    box.setLingoEngine(&other);
    EXPECT_FALSE(registered(*this->engine, &box)) << "left the old engine";
    EXPECT_TRUE(registered(other, &box));
    EXPECT_EQ(itemsOf(box), other.menuList());
    EXPECT_EQ(box.currentText(), "Other");

    // Back on the first engine before the reset, so the destruction itself has to take the chooser
    // out of the registry.
    box.setLingoEngine(this->engine);
    const QObject* gone = &box;
    this->chooser.reset();
    EXPECT_FALSE(registered(*this->engine, gone));
    EXPECT_FALSE(registered(other, gone));
    // If the destroyed chooser were still registered, this refill would reach it.
    this->engine->rescanLanguages(); // nothing left to reach the destroyed chooser
}

TYPED_TEST(ChooserTest, FiveEntriesBecomeExactlyFourWhenTheListShrinks) {
    auto& box = *this->chooser;
    ASSERT_EQ(box.count(), 5);
    // With FR's file gone, the rescan lists one language less.
    ASSERT_TRUE(QFile::remove(this->lang("fr.lng")));
    this->engine->rescanLanguages();
    EXPECT_EQ(box.count(), 4);
    EXPECT_EQ(itemsOf(box), this->engine->menuList());
    EXPECT_EQ(box.findText("FR"), -1);
}

TYPED_TEST(ChooserTest, RefillingPicksNothing) {
    auto& box = *this->chooser;
    // A refill alone, then the engine's own switch to DE; the chooser itself is never used.
    this->engine->rescanLanguages();
    EXPECT_EQ(this->engine->translate(QStringLiteral("DE")), "DE");
    EXPECT_EQ(box.currentText(), "DE") << "the engine's own switch shows on the chooser";
    // The one request comes from translate; the refill asks for nothing.
    EXPECT_EQ(this->queries, 1) << "only the switch asked for here";
    EXPECT_EQ(this->switches, 1);
    EXPECT_EQ(this->activations, 0);
    // The shown entry moved to DE, yet no currentIndexChanged was emitted.
    EXPECT_EQ(this->indexChanges, 0) << "a refill is silent";
    EXPECT_TRUE(this->senders.empty());
}

TYPED_TEST(ChooserTest, PickingTheCurrentLanguageDoesNothing) {
    // EN is already current, so picking it asks for no switch.
    pick(*this->chooser, QStringLiteral("EN"));
    EXPECT_EQ(this->queries, 0) << "no switch was asked for";
    EXPECT_EQ(this->switches, 0);
    EXPECT_TRUE(this->senders.empty());
    EXPECT_EQ(this->chooser->currentText(), "EN");
}

TYPED_TEST(ChooserTest, PickingAnotherLanguageSwitchesOnce) {
    auto& box = *this->chooser;
    pick(box, QStringLiteral("DE"));
    EXPECT_EQ(this->engine->currentLanguage(), "DE");
    EXPECT_EQ(this->queries, 1);
    EXPECT_EQ(this->switches, 1);
    ASSERT_EQ(this->senders.size(), 1u);
    EXPECT_EQ(this->senders[0], &box);
    EXPECT_EQ(box.currentText(), "DE");

    // The user's own keys take the same road: the list opened, a step down, Enter.
    ASSERT_EQ(this->engine->translate(QStringLiteral("EN")), "EN");
    ASSERT_EQ(box.currentIndex(), 0);
    // The popup is only visible on a shown chooser.
    box.show();
    box.showPopup();
    ASSERT_TRUE(box.view()->isVisible());
    // Down in the open list moves the highlight only.
    QTest::keyClick(box.view(), Qt::Key_Down);
    EXPECT_EQ(this->engine->currentLanguage(), "EN") << "moving through the opened list picks nothing";
    // Return picks the highlighted entry, entry 1 after one step down from 0.
    QTest::keyClick(box.view(), Qt::Key_Return);
    // Whatever language the menu list has second.
    const QString next = box.itemText(1);
    EXPECT_EQ(this->engine->currentLanguage(), next);
    EXPECT_EQ(this->senders.size(), 2u);
    EXPECT_EQ(box.currentText(), next);
}

TYPED_TEST(ChooserTest, TheWheelAndTheKeysOverTheClosedChooserNeverSwitchNorOpenTheManager) {
    auto& box = *this->chooser;
    int runs = 0;
    QObject::connect(this->engine, &LingoEngine::managerRequested, [&runs](bool, QString* made) {
        ++runs;
        *made = QString();
    });
    box.show();
    ASSERT_EQ(box.count(), 5) << "EN, DE, FR, > Add <, > Edit <";
    // Scrolling down over the whole list and back up, a notch at a time.
    for (int notch : {-120, -120, -120, -120, -120, 120, 120, 120, 120, 120}) {
        // Centre of the chooser, in its own coordinates and mapped to global for the event.
        const QPointF at(box.width() / 2.0, box.height() / 2.0);
        // An angle delta of -120 is one notch down, +120 one notch up.
        QWheelEvent wheel(at, box.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &wheel);
        // An ignored event goes on to the parent widget.
        EXPECT_FALSE(wheel.isAccepted()) << "the wheel is left to the window behind the chooser";
    }
    EXPECT_EQ(this->engine->currentLanguage(), "EN");
    EXPECT_EQ(box.currentText(), "EN");
    EXPECT_FALSE(box.view()->isVisible());

    // Keys that step through a closed list open it instead, one key at a time.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Home}) {
        // Each key is sent to the closed chooser, not to its list.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
        EXPECT_EQ(this->engine->currentLanguage(), "EN") << key;
        EXPECT_EQ(box.currentText(), "EN") << key;
        EXPECT_TRUE(box.view()->isVisible()) << key << ": the list is open";
        // Closed again so the next key also starts from a closed list.
        box.hidePopup();
    }
    EXPECT_EQ(runs, 0) << "the manager never opened";
    EXPECT_EQ(this->queries, 0) << "no switch was asked for";
    EXPECT_EQ(this->switches, 0);
    EXPECT_TRUE(this->senders.empty());
    EXPECT_EQ(this->activations, 0);

    // A letter typed opens the list at the language it begins.
    QTest::keyClick(&box, Qt::Key_F, Qt::NoModifier);
    // Typing a letter only opens the list; no language is picked yet.
    EXPECT_EQ(this->engine->currentLanguage(), "EN");
    ASSERT_TRUE(box.view()->isVisible());
    // FR is the entry whose caption begins with F.
    EXPECT_EQ(box.view()->currentIndex().data().toString(), "FR");
    // Enter in the open list picks the highlighted entry.
    QTest::keyClick(box.view(), Qt::Key_Enter);
    EXPECT_EQ(this->engine->currentLanguage(), "FR") << "Enter in the opened list picks";
    EXPECT_EQ(runs, 0);
}

TYPED_TEST(ChooserTest, PickingTheShownEntryAfterAFailedReadEndsTheFailure) {
    auto& box = *this->chooser;
    // The file breaks after the list was made.
    QFile broken(this->lang("de.lng"));
    // The file no longer starts with the signature, so reading DE must fail.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("[OTHER]\r\n");
    broken.close();
    // The engine falls back to the design texts (EN) and remembers DE as the failed language; the
    // chooser shows EN.
    pick(box, QStringLiteral("DE"));
    ASSERT_EQ(this->engine->currentLanguage(), "EN") << "the design texts came on screen";
    ASSERT_EQ(this->engine->failedLanguage(), "DE");
    ASSERT_EQ(box.currentText(), "EN");
    // Switch count before the second pick, to show that the second pick reads nothing.
    const int switches = this->switches;

    // EN is shown and current, but the configuration still names DE. Picking it clears the failure
    // without a new switch, and counts as a user choice through languagePicked.
    pick(box, QStringLiteral("EN"));
    EXPECT_TRUE(this->engine->failedLanguage().isEmpty()) << "the configuration holds what the chooser shows";
    EXPECT_EQ(this->engine->currentLanguage(), "EN");
    EXPECT_EQ(box.currentText(), "EN");
    EXPECT_EQ(this->switches, switches) << "nothing is read again";
    EXPECT_EQ(this->senders.size(), 2u) << "the user's choice changed what is configured";

    // Once ended, the shown entry is a plain pick of the current language again.
    pick(box, QStringLiteral("EN"));
    // With the failure ended, EN is a plain pick of the current language and emits nothing.
    EXPECT_EQ(this->senders.size(), 2u);
}

TYPED_TEST(ChooserTest, ARefusedSwitchShowsTheCurrentLanguageAgain) {
    auto& box = *this->chooser;
    // The fixture's request handler now answers false.
    this->refuse = true;
    pick(box, QStringLiteral("DE"));
    EXPECT_EQ(this->queries, 1);
    EXPECT_EQ(this->switches, 0);
    EXPECT_EQ(this->engine->currentLanguage(), "EN");
    EXPECT_EQ(box.currentText(), "EN");
    // The entries themselves are untouched by the refused switch.
    EXPECT_EQ(itemsOf(box), this->engine->menuList());
}

TYPED_TEST(ChooserTest, TheManagerEntriesRunTheManagerAndLeaveTheCurrentLanguageShown) {
    auto& box = *this->chooser;
    std::vector<bool> runs;
    // creating records which entry ran the manager; an empty made is the manager closed without
    // saving.
    QObject::connect(this->engine, &LingoEngine::managerRequested, [&runs](bool creating, QString* made) {
        runs.push_back(creating);
        *made = QString(); // closed without saving
    });
    // The manager entries' captions come from the engine's built-in lexicon: Add runs it creating,
    // Edit not.
    pick(box, this->engine->builtInLexicon()->getItem(BuiltInItem::Add));
    pick(box, this->engine->builtInLexicon()->getItem(BuiltInItem::Edit));
    EXPECT_EQ(runs, (std::vector<bool>{true, false}));
    EXPECT_EQ(this->engine->currentLanguage(), "EN");
    EXPECT_EQ(box.currentText(), "EN");
    EXPECT_EQ(itemsOf(box), this->engine->menuList());
}

// ---- flags ----

using FlagsTest = LingoFixture;

TEST_F(FlagsTest, OnlyASixteenBySixteenFlagShowsAPicture) {
    const struct {
        const char* language;
        QByteArray flag;
        bool shown;
    } cases[] = {
        {"DE", bmpOf(16, 16), true},
        {"FR", bmpOf(8, 8), false},
        {"IT", bmpOf(16, 15), false},
        {"ES", QByteArray(), false},
        {"PL", QByteArray("not a picture at all, just some bytes"), false},
    };
    // All files exist before the one scan.
    for (const auto& c : cases)
        writeLanguage(lang(QString::fromLatin1(c.language) + ".lng"), QString::fromLatin1(c.language),
                      c.flag);
    scan();
    LanguageFlagsCombo flags;
    LanguageCombo plain;
    flags.setLingoEngine(engine);
    plain.setLingoEngine(engine);
    // Only the flag chooser uses 16 by 16 icons.
    EXPECT_EQ(flags.iconSize(), QSize(16, 16));
    EXPECT_TRUE(flags.itemIcon(flags.findText("EN")).isNull()) << "the design language has no flag here";
    for (const auto& c : cases) {
        const int i = flags.findText(c.language);
        ASSERT_GE(i, 0) << c.language;
        // Only DE's 16 by 16 BMP shows; the 8 by 8 and 16 by 15 pictures, the missing flag and the
        // bytes that are no picture give no icon.
        EXPECT_EQ(!flags.itemIcon(i).isNull(), c.shown) << c.language;
        EXPECT_TRUE(plain.itemIcon(plain.findText(c.language)).isNull()) << "the text chooser shows no flags";
    }
    // Without an engine the flag chooser keeps no icons.
    flags.setLingoEngine(nullptr);
    for (int i = 0; i < flags.count(); ++i)
        EXPECT_TRUE(flags.itemIcon(i).isNull()) << "no engine, no flags";
}

// ---- LingoStrings ----

using StringsTest = LingoFixture;

// The constructor throws std::invalid_argument naming the missing part; with both missing, the
// controlled list is named.
TEST_F(StringsTest, BothPartsMustBeGiven) {
    QStringList target;
    const struct {
        bool controlled, lexicon;
        const char* message;
    } cases[] = {
        {false, true, "ControlledStrings must be assigned!"},
        {true, false, "Lexicon must be assigned!"},
        {false, false, "ControlledStrings must be assigned!"},
    };
    for (const auto& c : cases) {
        try {
            // controlledList wraps the list the rendered texts go to; nullptr stands for a missing
            // part.
            LingoStrings strings(c.controlled ? lingo::controlledList(target) : nullptr,
                                 c.lexicon ? lexicon : nullptr);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(StringsTest, TheControlledListShowsEveryOperationCompleted) {
    // Compares the source strings at indexes a and b with the sign flipped, so customSort orders
    // them from Z to A.
    const auto descending = [](const LingoStrings& l, int a, int b) {
        return -QString::compare(l.strings().at(a), l.strings().at(b));
    };
    const struct {
        const char* name;
        std::function<void(LingoStrings&)> operation;
        QStringList source, shown;
    } cases[] = {
        {"nothing", [](LingoStrings&) {}, {"a «#0;", "b"}, {"a Hello", "b"}},
        {"add",
         [](LingoStrings& s) { s.add("«#1;!"); },
         {"a «#0;", "b", "«#1;!"},
         {"a Hello", "b", "World!"}},
        {"add a link to an undefined item",
         [](LingoStrings& s) {
             s.add("x«#3;");
             s.add("«#99;y");
         },
         {"a «#0;", "b", "x«#3;", "«#99;y"},
         {"a Hello", "b", "x???", "???y"}},
        {"add an ill-formed link",
         [](LingoStrings& s) { s.add("«#;«#1x;«#"); },
         {"a «#0;", "b", "«#;«#1x;«#"},
         {"a Hello", "b", "«#;«#1x;«#"}},
        {"insert",
         [](LingoStrings& s) { s.insert(1, "«#2;"); },
         {"a «#0;", "«#2;", "b"},
         {"a Hello", "Bye", "b"}},
        {"insert at the end",
         [](LingoStrings& s) { s.insert(2, "c"); },
         {"a «#0;", "b", "c"},
         {"a Hello", "b", "c"}},
        {"insert outside", [](LingoStrings& s) { s.insert(3, "c"); }, {"a «#0;", "b"}, {"a Hello", "b"}},
        {"delete", [](LingoStrings& s) { s.removeAt(0); }, {"b"}, {"b"}},
        {"delete outside", [](LingoStrings& s) { s.removeAt(-1); }, {"a «#0;", "b"}, {"a Hello", "b"}},
        {"exchange", [](LingoStrings& s) { s.exchange(0, 1); }, {"b", "a «#0;"}, {"b", "a Hello"}},
        {"clear", [](LingoStrings& s) { s.clear(); }, {}, {}},
        {"sort",
         [&](LingoStrings& s) {
             // The sort orders the source lines, "c«#1;" before "b" before "a «#0;", and the shown
             // list follows in the same order.
             s.add("c«#1;");
             s.customSort(descending);
         },
         {"c«#1;", "b", "a «#0;"},
         {"cWorld", "b", "a Hello"}},
    };
    // Each case starts from the same two lines. strings() holds the source with its links, and
    // target the rendered lines; the two must match after every operation, including the ignored
    // ones at index 3 and -1.
    for (const auto& c : cases) {
        QStringList target{"a «#0;", "b"};
        LingoStrings strings(lingo::controlledList(target), lexicon);
        c.operation(strings);
        EXPECT_EQ(strings.strings(), c.source) << c.name;
        EXPECT_EQ(target, c.shown) << c.name;
    }
}

TEST_F(StringsTest, TheControlledListFollowsALanguageSwitch) {
    QStringList target{"«#0; «#1;"};
    QComboBox combo;
    combo.addItems({"«#2;", "«#1;"});
    // The chosen entry, to check it survives a re-render.
    combo.setCurrentIndex(1);
    QListWidget list;
    auto strings = std::make_unique<LingoStrings>(lingo::controlledList(target), lexicon);
    LingoStrings comboStrings(lingo::controlledList(&combo), lexicon);
    LingoStrings listStrings(lingo::controlledList(&list), lexicon);
    // The object is kept with the line in Qt::UserRole.
    listStrings.addObject("«#0;", 10);
    listStrings.addObject("«#2;", 20);
    // Swapping lines swaps their objects too: «#2; with 20 comes first.
    listStrings.exchange(0, 1);
    EXPECT_EQ(target, QStringList{"Hello World"});
    EXPECT_EQ(itemsOf(combo), (QStringList{"Bye", "World"}));

    // Translations for items 0 and 2 only; item 1 keeps its design text "World".
    engine->dataLexicon().newLexicon(kKey);
    engine->dataLexicon().writeItem(kKey, 0, QStringLiteral("Hallo"));
    engine->dataLexicon().writeItem(kKey, 2, QStringLiteral("Tschüss"));
    // Re-renders every list the lexicon controls.
    lexicon->applyLanguage();
    EXPECT_EQ(target, QStringList{"Hallo World"});
    EXPECT_EQ(itemsOf(combo), (QStringList{"Tschüss", "World"}));
    EXPECT_EQ(combo.currentIndex(), 1) << "the user's choice stays";
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), "Tschüss");
    EXPECT_EQ(list.item(0)->data(Qt::UserRole), 20) << "objects travel with their lines";
    EXPECT_EQ(list.item(1)->text(), "Hallo");
    EXPECT_EQ(list.item(1)->data(Qt::UserRole), 10);

    // A destroyed list is no longer one of the lexicon's slaves.
    strings.reset();
    // target is no longer rendered by anything, so it keeps "Hallo" while the list still follows.
    engine->dataLexicon().writeItem(kKey, 0, QStringLiteral("Servus"));
    lexicon->applyLanguage();
    EXPECT_EQ(target, QStringList{"Hallo World"});
    EXPECT_EQ(list.item(1)->text(), "Servus");
}

// ---- LingoRichEdit ----

// A run of text in one format; 0 and empty stand for the control's own size,
// colour and font.
struct TextRun {
    // The defaults describe plain text in the control's own font.
    TextRun(QString text, bool bold = false, bool italic = false, bool underline = false, int size = 0,
            QRgb color = 0, QString family = {})
        : text(std::move(text)), bold(bold), italic(italic), underline(underline), size(size), color(color),
          family(std::move(family)) {}
    QString text;
    bool bold, italic, underline;
    int size;
    QRgb color;
    QString family;
    // Defaulted equality compares every field, text included.
    bool operator==(const TextRun&) const = default;
};

// Failure printer; the colour is shown in hex.
std::ostream& operator<<(std::ostream& os, const TextRun& r) {
    return os << '"' << r.text.toStdString() << "\" b" << r.bold << " i" << r.italic << " u" << r.underline
              << " s" << r.size << " c" << std::hex << r.color << std::dec << " f" << r.family.toStdString();
}

// Reads the fragments of one block and records their format. Neighbouring fragments with equal
// format are merged, so a test compares format runs, not how the document happens to split its
// fragments. Size is 0 when no point size is set, colour 0 without a foreground property, family
// empty without one.
std::vector<TextRun> runsOf(const LingoRichEdit& edit, int line) {
    std::vector<TextRun> runs;
    const QTextBlock block = edit.document()->findBlockByNumber(line);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat c = f.charFormat();
        TextRun r{f.text(),
                  c.fontWeight() == QFont::Bold,
                  c.fontItalic(),
                  c.fontUnderline(),
                  static_cast<int>(c.fontPointSize()),
                  c.hasProperty(QTextFormat::ForegroundBrush) ? c.foreground().color().rgb() : 0,
                  c.fontFamilies().toStringList().value(0)};
        // Same format as the run before: the text is appended instead of starting a new run.
        if (!runs.empty() && runs.back().bold == r.bold && runs.back().italic == r.italic &&
            runs.back().underline == r.underline && runs.back().size == r.size &&
            runs.back().color == r.color && runs.back().family == r.family)
            runs.back().text += r.text;
        else
            runs.push_back(r);
    }
    return runs;
}

using RichEditTest = LingoFixture;

TEST_F(RichEditTest, LinksAndNestedStylesRender) {
    LingoRichEdit edit;
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.lineWrapMode(), QTextEdit::NoWrap);
    edit.setAssignedLexicon(lexicon);
    // Returns the index of the style it set, 0 here: bold in red, default size and font.
    EXPECT_EQ(edit.setStyle(RichTextStyle::fsBold, 0, 0xCC0000, QString()), 0);
    // The call is expected to return 2, leaving three styles with a gap at index 1.
    EXPECT_EQ(edit.setStyle(RichTextStyle::fsItalic | RichTextStyle::fsUnderline, 14,
                            RichTextStyle::DefaultColor, QStringLiteral("Serif"), 1, 0, 2),
              2);
    ASSERT_EQ(edit.stylesCount(), 3);
    EXPECT_EQ(edit.getStyles()[1], RichTextStyle{}) << "the gap is filled with defaults";

    // Style 2 inside style 0 inside the default; style 1 is all defaults, 7 undefined.
    edit.writeLn("a¬#0;b«#0;¬#2;c«#1;¬;d¬;e");
    // format wraps the text in marks for the given style, as readLineFText shows below. Style 1 is
    // all defaults and 7 undefined, so "f", "g" and the link merge into one plain run.
    edit.write(LingoRichEdit::format("f", 1) + LingoRichEdit::format("g", 7) + "«#2;");
    const QRgb red = qRgb(0xCC, 0, 0);
    // ¬#0; opens bold red for "b" and its link, and ¬#2; switches to italic underlined Serif 14
    // for "c" and "World". The first ¬; goes back to style 0 for "d", and the second to the
    // default for "e".
    const std::vector<TextRun> first{{"a"},
                                     {"bHello", true, false, false, 0, red},
                                     {"cWorld", false, true, true, 14, 0, "Serif"},
                                     {"d", true, false, false, 0, red},
                                     {"e"}};
    EXPECT_EQ(runsOf(edit, 0), first);
    EXPECT_EQ(runsOf(edit, 1), std::vector<TextRun>{{"fgBye"}});
    // readLineText gives the shown text of a line, readLineFText its source with the marks.
    EXPECT_EQ(edit.readLineText(0), "abHellocWorldde");
    EXPECT_EQ(edit.readLineFText(1), "¬#1;f¬;¬#7;g¬;«#2;");
    EXPECT_EQ(edit.linesCount(), 2);

    // Deeper than remembered: the 33rd level applies, and closing it goes back
    // to what the levels below remember.
    QString deep;
    // Thirty-three nested opens of style 0.
    for (int i = 0; i < 33; ++i)
        deep += "¬#0;";
    // After one close, y is still bold because the levels below remember style 0. The forty closes
    // outnumber the opens, and z comes out plain.
    edit.rewriteLine(1, deep + "x¬;y" + QString("¬;").repeated(40) + "z");
    EXPECT_EQ(runsOf(edit, 1), (std::vector<TextRun>{{"xy", true, false, false, 0, red}, {"z"}}));

    // Turning the automatic font off re-renders with font merging disabled, same runs as before.
    edit.setAutoFont(false);
    EXPECT_EQ(runsOf(edit, 0), first) << "re-rendered alike";
    EXPECT_EQ(edit.document()->findBlockByNumber(0).begin().fragment().charFormat().fontStyleStrategy(),
              QFont::NoFontMerging);

    edit.clearStyles();
    edit.assignStyles({RichTextStyle{0x0000FF, {}, 1, RichTextStyle::fsStrikeOut, 0, 0}});
    EXPECT_EQ(runsOf(edit, 0)[1].color, qRgb(0, 0, 0xFF)) << "assigned styles render at once";
}

TEST_F(RichEditTest, IllFormedMarksShowAsWritten) {
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"¬#x;a", "¬#x;a"},
        {"¬#;a", "¬#;a"},
        {"¬#1", "¬#1"},
        {"a¬b", "a¬b"},
        {"a¬", "a¬"},
        {"¬;a¬;", "a"},
        {"«#;", "«#;"},
        {"«#12", "«#12"},
        {"«#a;", "«#a;"},
        {"«#1x;", "«#1x;"},
        {"«#", "«#"},
        {"«x#0;", "«x#0;"},
        {"«#0", "«#0"},
        {"«#99;", "???"},
        {"«#3;", "???"},
        {"«#99999999999999999999;", "???"},
        {"¬#99999999999999999999;a¬;", "a"},
    };
    LingoRichEdit edit;
    edit.setAssignedLexicon(lexicon);
    edit.setStyle(RichTextStyle::fsBold, 0, RichTextStyle::DefaultColor, QString());
    for (const auto& c : cases) {
        edit.rewriteLine(0, c.source);
        EXPECT_EQ(edit.readLineText(0), c.shown) << c.source;
        for (const TextRun& r : runsOf(edit, 0))
            EXPECT_FALSE(r.bold) << c.source;
    }
    edit.setAssignedLexicon(nullptr);
    edit.rewriteLine(0, "«#0;");
    EXPECT_EQ(edit.readLineText(0), "???") << "no lexicon";
    // Builds the link mark for item 12.
    EXPECT_EQ(edit.getLink(12), "«#12;");
}

// Each operation must keep the source lines (lmLines), the line count and the document's blocks
// equal in number and text.
TEST_F(RichEditTest, LineOperationsKeepSourceAndShownLinesInStep) {
    const struct {
        const char* name;
        std::function<void(LingoRichEdit&)> operation;
        QStringList source, shown;
    } cases[] = {
        {"a new control", [](LingoRichEdit&) {}, {""}, {""}},
        {"write",
         [](LingoRichEdit& e) {
             e.write("a");
             e.write("«#0;");
         },
         {"a«#0;"},
         {"aHello"}},
        {"write lines",
         [](LingoRichEdit& e) {
             // writeLn with a style wraps the text in its marks and leaves a new empty line after
             // it, so this case ends with three lines.
             e.writeLn("a");
             e.writeLn("b", 0);
         },
         {"a", "¬#0;b¬;", ""},
         {"a", "b", ""}},
        {"next line", [](LingoRichEdit& e) { e.nextLine(); }, {"", ""}, {"", ""}},
        {"insert",
         [](LingoRichEdit& e) {
             e.write("b");
             e.insertLine(0, "«#1;");
             // Index 2 equals the line count at this point and appends; indexes beyond, or below
             // 0, are ignored.
             e.insertLine(2, "c");
             e.insertLine(1, "x", 0);
         },
         {"«#1;", "¬#0;x¬;", "b", "c"},
         {"World", "x", "b", "c"}},
        {"insert outside",
         [](LingoRichEdit& e) {
             e.insertLine(-1, "x");
             e.insertLine(2, "x");
         },
         {""},
         {""}},
        {"rewrite",
         [](LingoRichEdit& e) {
             e.writeLn("a");
             e.write("b");
             e.rewriteLine(0, "«#2;");
             e.rewriteLine(2, "x");
         },
         {"«#2;", "b"},
         {"Bye", "b"}},
        {"delete in the middle, at the end, the only one",
         [](LingoRichEdit& e) {
             for (const char* t : {"a", "b", "c"})
                 e.writeLn(t);
             // After three writeLn the lines are a, b, c and an empty one. Deleting 1 leaves a, c
             // and the empty line, 3 is then out of range, 2 removes the empty line, and -1 is
             // ignored.
             e.deleteLine(1);
             e.deleteLine(3);
             e.deleteLine(2);
             e.deleteLine(-1);
         },
         {"a", "c"},
         {"a", "c"}},
        {"delete down to one",
         [](LingoRichEdit& e) {
             e.writeLn("a");
             e.write("b");
             e.deleteLine(0);
             // Deleting the last line leaves one empty line, never none.
             e.deleteLine(0);
         },
         {""},
         {""}},
        {"clear",
         [](LingoRichEdit& e) {
             e.writeLn("a");
             e.clearLines();
             e.write("b");
         },
         {"b"},
         {"b"}},
    };
    for (const auto& c : cases) {
        LingoRichEdit edit;
        edit.setAssignedLexicon(lexicon);
        edit.setStyle(RichTextStyle::fsBold, 0, RichTextStyle::DefaultColor, QString());
        c.operation(edit);
        EXPECT_EQ(edit.lmLines(), c.source) << c.name;
        EXPECT_EQ(edit.linesCount(), c.source.size()) << c.name;
        EXPECT_EQ(edit.document()->blockCount(), c.shown.size()) << c.name;
        QStringList shown;
        for (int i = 0; i < edit.linesCount(); ++i)
            shown << edit.readLineText(i);
        EXPECT_EQ(shown, c.shown) << c.name;
        // The shown lines, joined with newlines, are the control's whole plain text.
        EXPECT_EQ(edit.toPlainText(), c.shown.join('\n')) << c.name;
    }
}

TEST_F(RichEditTest, ALanguageSwitchShowsTheNewTexts) {
    // DE translates items 0 and 2 of the designed lexicon; item 1 stays "World".
    writeLanguage(lang("de.lng"), QStringLiteral("DE"), {}, {{kKey, {{0, "Hallo"}, {2, "Tschüss"}}}});
    scan();
    LingoRichEdit edit;
    edit.setAssignedLexicon(lexicon);
    edit.setStyle(RichTextStyle::fsBold, 0, RichTextStyle::DefaultColor, QString());
    edit.writeLn("«#0;", 0);
    edit.write("«#1; «#2;");

    // The switch re-renders the control without any call on it.
    ASSERT_EQ(engine->translate(QStringLiteral("DE")), "DE");
    EXPECT_EQ(edit.toPlainText(), "Hallo\nWorld Tschüss");
    EXPECT_TRUE(runsOf(edit, 0).at(0).bold) << "styles survive the switch";
    ASSERT_EQ(engine->translate(QStringLiteral("EN")), "EN");
    EXPECT_EQ(edit.toPlainText(), "Hello\nWorld Bye");
}

// Counts how often its lexicon makes it render again.
class CountingRichEdit : public LingoRichEdit {
public:
    // Called each time its lexicon has it render again.
    void translate() override {
        ++renders;
        LingoRichEdit::translate();
    }
    int renders = 0;
};

TEST_F(RichEditTest, MovingToAnotherLexiconLeavesTheOldOne) {
    DesignedLexicon other(&owner);
    other.setObjectName(QStringLiteral("Other"));
    other.setItems({QStringLiteral("Eins")});
    auto edit = std::make_unique<CountingRichEdit>();
    // Written before any lexicon is assigned; assigning one renders once.
    edit->write("«#0;");
    edit->setAssignedLexicon(lexicon);
    EXPECT_EQ(edit->renders, 1);
    EXPECT_EQ(edit->readLineText(0), "Hello");
    edit->setAssignedLexicon(&other);
    EXPECT_EQ(edit->renders, 2);
    EXPECT_EQ(edit->readLineText(0), "Eins");
    // The old lexicon applies its language, but no render follows.
    lexicon->applyLanguage();
    EXPECT_EQ(edit->renders, 2) << "the old lexicon no longer reaches it";
    other.applyLanguage();
    EXPECT_EQ(edit->renders, 3);
    edit.reset();
    // If the destroyed control were still a slave of other, this would reach it.
    other.applyLanguage(); // nothing left to reach the destroyed control
}

TEST_F(RichEditTest, SourceLinesSurviveSavingAndLoading) {
    // nullopt saves with the default encoding; the rest name an encoding.
    const std::optional<LanguageFileEncoding> encodings[] = {std::nullopt, LanguageFileEncoding::UTF8, LanguageFileEncoding::Unicode,
                                                    LanguageFileEncoding::BigEndianUnicode};
    const QString dir = QString::fromStdString(testenv::makeTempDir("rich"));
    for (const auto& encoding : encodings) {
        // -1 stands for the default in file names and failure messages.
        const int tag = encoding ? static_cast<int>(*encoding) : -1;
        LingoRichEdit edit;
        edit.setAssignedLexicon(lexicon);
        // Non-ASCII letters check the round trip in each encoding; writeLn with style 0 stores the
        // marks in the source line.
        edit.writeLn("Žluťoučký «#0;", 0);
        // Two writeLn calls leave three lines, the last two empty, hence the two trailing newlines
        // below.
        edit.writeLn("");
        const QString path = dir + QStringLiteral("/f%1.txt").arg(tag);
        ASSERT_TRUE(edit.saveToFile(path, encoding)) << tag;

        LingoRichEdit loaded;
        loaded.setAssignedLexicon(lexicon);
        ASSERT_TRUE(loaded.loadFromFile(path)) << tag;
        EXPECT_EQ(loaded.lmLines(), edit.lmLines()) << tag;
        EXPECT_EQ(loaded.toPlainText(), "Žluťoučký Hello\n\n") << tag;
    }
    LingoRichEdit edit;
    // Loading a missing file fails and leaves a single empty line.
    EXPECT_FALSE(edit.loadFromFile(dir + "/missing.txt"));
    EXPECT_EQ(edit.lmLines(), QStringList{""});
}

// ---- ValuedLabel ----

TEST(ValuedLabel, NameSeparatorBlanksAndValue) {
    // The caption is the name, the separator, that many blanks and the value, in plain text, so
    // markup in the value shows as written.
    const struct {
        const char* name;
        const char* separator;
        uint8_t spaces;
        const char* value;
        const char* caption;
    } cases[] = {
        {"Volume", ":", 1, "5", "Volume: 5"},
        {"Volume", ":", 0, "5", "Volume:5"},
        {"Volume", " =", 3, "<b>5</b>", "Volume =   <b>5</b>"},
        {"", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        ValuedLabel label;
        // Any order of setting gives the same caption.
        label.setValue(c.value);
        label.setValueSpaces(c.spaces);
        label.setValueName(c.name);
        label.setValueSeparator(c.separator);
        EXPECT_EQ(label.text(), c.caption) << c.caption;
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
    }
    ValuedLabel label;
    // QObject::setProperty returns true only for declared properties, so each name must be one of
    // the label's properties.
    ASSERT_TRUE(label.setProperty("ValueName", "Name"));
    ASSERT_TRUE(label.setProperty("ValueSeparator", ":"));
    ASSERT_TRUE(label.setProperty("ValueSpaces", 2u));
    ASSERT_TRUE(label.setProperty("Value", "v"));
    EXPECT_EQ(label.text(), "Name:  v");
    // Changing the name alone keeps the separator, blanks and value.
    label.setValueName("Jméno");
    EXPECT_EQ(label.text(), "Jméno:  v") << "a translated name keeps the value";
}

} // namespace
