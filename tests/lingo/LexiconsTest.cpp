// The lexicons on their own: built and linked without the engine, which
// they reach only through LingoHost.
#include "lingo/lexicons/BuiltInLexicon.h"
#include "lingo/lexicons/DesignedLexicon.h"
#include "lingo/lexicons/ProgrammableLexicon.h"

#include <QHash>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace lingo;

namespace {

// Converts UTF-8 literals to QString so expectations holding non-ASCII texts compare correctly.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// An engine as the lexicons see it: texts by lexicon key and item, and the
// clients in the order they came.
class FakeHost : public QObject, public LingoHost {
public:
    QObject* hostObject() override { return this; }
    void registerClient(QObject* client) override { clients.push_back(client); }
    // std::erase drops every occurrence of the client, not only the first.
    void unregisterClient(QObject* client) override { std::erase(clients, client); }
    // Texts are keyed as lexicon key, "#", item index; for example item 1 of the lexicon keyed
    // "DataModule1" is looked up as "DataModule1#1", and a missing entry gives an empty QString.
    QString lexiconText(const QString& key, int n) override {
        return texts.value(key + "#" + QString::number(n));
    }
    bool translatesOwnTexts() const override { return ownTexts; }

    std::vector<QObject*> clients;
    QHash<QString, QString> texts;
    // Off by default, so a built-in lexicon keeps its own texts until a test turns this on.
    bool ownTexts = false;
};

} // namespace

TEST(ProgrammableLexiconTest, WithoutItemsNothingIsDefined) {
    QObject owner;
    owner.setObjectName("Owner1");
    auto* lexicon = new ProgrammableLexicon(&owner);
    EXPECT_EQ(lexicon->key(), "Owner1") << "no name: the owner's name alone";
    EXPECT_EQ(lexicon->maxItemIndex(), 0);
    EXPECT_FALSE(lexicon->isDefined(0));
    EXPECT_EQ(lexicon->completeString(u8("«#0;")), "???");
    EXPECT_TRUE(lexicon->getItem(0).isEmpty());
    int initialisations = 0;
    // The handler defines item 3 during initialize(), so the checks below expect maxItemIndex to
    // follow the highest defined index while the gap at 2 stays undefined.
    QObject::connect(lexicon, &ProgrammableLexicon::initializing, [&] {
        ++initialisations;
        lexicon->defineItem(3, "Three");
    });
    lexicon->initialize();
    EXPECT_EQ(initialisations, 1);
    EXPECT_EQ(lexicon->maxItemIndex(), 3);
    EXPECT_FALSE(lexicon->isDefined(2));
    EXPECT_EQ(lexicon->completeString(u8("«#3;«#2;")), "Three???");
}

TEST(LexiconHostTest, ALexiconTakesItsHostsTextsWhileTheHostLives) {
    QObject owner;
    owner.setObjectName("DataModule1");
    auto host = std::make_unique<FakeHost>();
    auto* designed = new DesignedLexicon(&owner);
    designed->setObjectName("DesignedLexicon1");
    designed->setItems({"Log send successful", "P2P Mode"});
    auto* builtIn = new BuiltInLexicon(&owner);
    builtIn->defineItem(1, "> Add <");
    designed->setLingoEngine(host.get());
    builtIn->setLingoEngine(host.get());
    // Setting the same host again must not register twice; the registry check expects each lexicon
    // once, in the order set.
    designed->setLingoEngine(host.get()); // once is enough
    ASSERT_EQ(host->clients, (std::vector<QObject*>{designed, builtIn}));

    // The designed lexicon's key joins owner and own name with a dot, while the built-in one uses
    // the owner's name alone.
    host->texts["DataModule1.DesignedLexicon1#1"] = u8("Režim P2P");
    host->texts["DataModule1#1"] = u8("> Přidat <");
    EXPECT_EQ(designed->getItem(1), u8("Režim P2P"));
    // The host has no text for "#0", so the lexicon's own item is expected.
    EXPECT_EQ(designed->getItem(0), "Log send successful") << "an item the language lacks";
    EXPECT_EQ(builtIn->getItem(1), "> Add <") << "the engine's own texts only when it says so";
    host->ownTexts = true;
    EXPECT_EQ(builtIn->getItem(1), u8("> Přidat <"));

    delete builtIn;
    EXPECT_EQ(host->clients, std::vector<QObject*>{designed}) << "a lexicon that goes leaves the registry";
    // Destroying the host must clear host() on lexicons that remain.
    host.reset();
    EXPECT_EQ(designed->host(), nullptr);
    EXPECT_EQ(designed->getItem(1), "P2P Mode") << "without its host a lexicon shows its own texts";
}
