// The stores that language files are read into: entry table, word lists
// with item addresses, sparse item tables and lexicons.
#include "LingoTestSupport.h"

#include <gtest/gtest.h>

using namespace lingo;

using lingotest::entry;

// Each case pairs a property code with the name propertyDisplayName must return: codes with no
// name inside the table (19, 31, 40, 79, 102, 499) give an empty string, and every code from 512
// up to 65535, the largest uint16_t, gives the fixed text Unknown.
TEST(LingoStores, PropertyDisplayNames) {
    const struct {
        uint16_t code;
        const char* name;
    } cases[] = {{0, "Caption"},       {3, "EditLabel.Hint"}, {18, "DialogCaption"}, {19, ""},
                 {31, ""},             {32, "Lines"},         {39, "Footer"},        {40, ""},
                 {64, "Panels"},       {66, "Category"},      {67, "Items"},         {78, "RadioButtons"},
                 {79, ""},             {96, "Filter"},        {98, "RV"},            {99, "DisplayName"},
                 {101, "TCH"},         {102, ""},             {499, ""},             {500, "Header"},
                 {506, "CommandLinkHint"}, {511, "Subject"},  {512, "Unknown"},      {513, "Unknown"},
                 {65535, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(lingo::propertyDisplayName(c.code), QString::fromLatin1(c.name)) << c.code;
    // code() turns an enumerator into its numeric value; here pnListItems must be 71 and cnTChart
    // 101.
    EXPECT_EQ(lingo::code(pnListItems), 71);
    EXPECT_EQ(lingo::code(cnTChart), 101);
}

TEST(LingoStores, WordListNumbersAndItemAddressLevels) {
    WordList w;
    w.addWord(65535);
    w.addWord(7);
    // Rows pushed as raw text are parsed by getWord. It returns 0 for "abc", for 70000 because it
    // exceeds 16 bits, and for index 9 past the end.
    w.rows << "abc" << "70000";
    EXPECT_EQ(w.getWord(0), 65535);
    EXPECT_EQ(w.getWord(2), 0) << "text that is no number";
    EXPECT_EQ(w.getWord(3), 0) << "no 16-bit number";
    EXPECT_EQ(w.getWord(9), 0);
    // indexOfWord(0) is -1 even though rows 2 and 3 read as 0 through getWord, so the search does
    // not count unparsable rows as zero.
    EXPECT_EQ(w.indexOfWord(7), 1);
    EXPECT_EQ(w.indexOfWord(0), -1);
    // rewriteWord only replaces rows that exist. Index 4 (equal to the count) and -1 leave the
    // list unchanged, so unlike setLine it never appends.
    w.rewriteWord(1, 8);
    w.rewriteWord(4, 9);
    w.rewriteWord(-1, 9);
    EXPECT_EQ(w.rows, QStringList({"65535", "8", "abc", "70000"}));

    // Levels in an address are separated by commas, so getLevel of "2,5" is 1, and getItemIndex
    // reads the number at the requested level. A ".code" suffix gives the property, a textual
    // property gives 499 with its name returned as "Caption.Sub", and unparsable or empty
    // addresses give -1.
    const struct {
        const char* addr;
        int level, levels, index, property;
        const char* name;
    } cases[] = {
        {"3", 0, 0, 3, -1, ""},
        {"2,5", 1, 1, 5, -1, ""},
        {"2,5", 2, 1, -1, -1, ""}, // no such level
        {"1.500", 0, 0, 1, 500, ""},
        {"4,1.506", 1, 1, 1, 506, ""},
        {"0.Caption:Sub", 0, 0, 0, 499, "Caption.Sub"},
        {"0.12:34", 0, 0, 0, 499, ""}, // a name without a letter comes back empty
        {"[*:txt]", 0, 0, -1, -1, ""},
        {"", 0, 0, -1, -1, ""},
    };
    for (const auto& c : cases) {
        WordList a;
        a.rows << c.addr;
        // The name starts as "stale", so the cases expecting "" show that getItemProperty
        // overwrites it even when no name is found.
        QString name = "stale";
        EXPECT_EQ(a.getLevel(0), c.levels) << c.addr;
        EXPECT_EQ(a.getItemIndex(0, c.level), c.index) << c.addr << " level " << c.level;
        EXPECT_EQ(a.getItemProperty(0, c.level, &name), c.property) << c.addr << " level " << c.level;
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.addr;
    }
    EXPECT_EQ(w.getItemIndex(7, 0), -1) << "a row outside";
}

TEST(LingoStores, ComponentStructureRows) {
    ComponentStructure s;
    const StructLine a = entry("Label1", "Form2", "Door", 0, "", 1);
    const StructLine b = entry("List1", "Form2", "First", 33, "0", 3);
    s.addLine(a);
    s.setLine(1, b);  // index == Count appends
    s.setLine(5, a);  // ignored
    s.setLine(-1, a); // ignored
    EXPECT_EQ(lingotest::entries(s), (std::vector<StructLine>{a, b}));
    // A line read from outside the table comes back with item address "0", not an empty one.
    EXPECT_EQ(s.getLine(2), (StructLine{"", "", "", 0, "0", 0})) << "outside the table";
    // Both lines carry nonzero flags (1 and 3) and are counted.
    EXPECT_EQ(s.translatedItems(), 2);

    // A match needs all four keys to be equal, compared with letter case.
    EXPECT_EQ(s.findLine("List1", "Form2", "0", 33), 1);
    EXPECT_EQ(s.findLine("list1", "Form2", "0", 33), -1) << "case-sensitive";
    EXPECT_EQ(s.findLine("List1", "Form2", "", 33), -1) << "the item address counts";
    EXPECT_EQ(s.findLine("List1", "Form2", "0", 32), -1) << "the code counts";

    EXPECT_EQ(s.lookupText("List1", "Form2", "0", 33), "First");
    EXPECT_EQ(s.getLine(1).Changeable, 1) << "a looked-up entry is in use: no longer obsolete";
    EXPECT_EQ(s.lookupText("Nope", "Form2", "", 0), "");

    // Replacing an existing index overwrites the line; with flags 0 it drops translatedItems from
    // 2 to 1.
    s.setLine(0, entry("Label1", "Form2", "Dveře", 0, "", 0));
    EXPECT_EQ(s.getLine(0).Text, "Dveře");
    EXPECT_EQ(s.translatedItems(), 1);
    // After clear, the search finds nothing, so no index of the old lines survives.
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.findLine("Label1", "Form2", "", 0), -1);
}

TEST(LingoStores, IndexedItemsAndLexicons) {
    // A new table already has slot 0 in ItemPointer while count() is still 0.
    IndexedItems t("L");
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.ItemPointer.size(), 1u);
    // Index 5 makes ItemPointer six slots long (0..5). A later write to 5 replaces the text, and
    // write(2) fills a gap below the top.
    t.add(5, "five");
    t.write(5, "FIVE");
    t.write(2, "two");
    EXPECT_EQ(t.maxIndex(), 5);
    EXPECT_EQ(t.ItemPointer.size(), 6u);
    EXPECT_EQ(t.get(5), "FIVE");
    // Gaps, indices past the top and negative indices all read as empty text.
    EXPECT_EQ(t.get(3), "");
    EXPECT_EQ(t.get(6), "");
    EXPECT_EQ(t.get(-1), "");
    // remove(60) lies past maxIndex and must neither fail nor grow the table.
    t.remove(5);
    t.remove(60);
    EXPECT_FALSE(t.isIncluded(5));
    EXPECT_EQ(t.maxIndex(), 5) << "removing keeps the room";
    EXPECT_EQ(t.count(), 2) << "removed items still count";
    // clear goes back to a single empty slot, the same shape as a new table.
    t.clear();
    EXPECT_EQ(t.maxIndex(), 0);
    EXPECT_EQ(t.Items, QStringList({QString()}));

    // A missing lexicon reports -1 as its highest item, 0 items and empty reads.
    LexiconData d;
    EXPECT_EQ(d.maxItemNumber("A.Lex"), -1);
    d.writeItem("A.Lex", 1, "lost"); // no such lexicon: nothing
    d.newLexicon("A.Lex");
    d.newLexicon("B.Lex");
    d.newLexicon("a.lex"); // opens the first, letter case ignored
    EXPECT_EQ(d.lexiconCount(), 2);
    d.writeItem("A.LEX", 3, "three");
    d.writeItem("b.lex", 0, "zero");
    EXPECT_EQ(d.readItem("a.Lex", 3), "three");
    EXPECT_EQ(d.readItem("B.Lex", 0), "zero");
    EXPECT_EQ(d.readItem("C.Lex", 0), "");
    EXPECT_EQ(d.itemsCount("A.Lex"), 1);
    EXPECT_EQ(d.itemsCount("C.Lex"), 0);
    EXPECT_EQ(d.maxItemNumber("A.Lex"), 3);
    EXPECT_TRUE(d.isIncluded("A.Lex", 3));
    d.removeItem("A.Lex", 3);
    EXPECT_FALSE(d.isIncluded("A.Lex", 3));
    EXPECT_TRUE(d.lexiconExists("B.LEX"));
    EXPECT_FALSE(d.lexiconExists("C.Lex"));
    // The name keeps the letter case given to newLexicon; past the end there is an empty name and
    // no table.
    EXPECT_EQ(d.lexiconName(1), "B.Lex");
    EXPECT_EQ(d.lexiconName(2), "");
    EXPECT_EQ(d.lexiconAt(2), nullptr);
    // Edits made directly in names_ are seen at once by lexiconExists, so lookups go by names_ and
    // keep no separate copy of the old name.
    d.names_[0] = "Renamed.Lex"; // the editor's change from outside
    EXPECT_TRUE(d.lexiconExists("renamed.lex"));
    EXPECT_FALSE(d.lexiconExists("A.Lex"));
    d.names_[0] = "A.Lex";
    d.clear();
    EXPECT_EQ(d.lexiconCount(), 0);
    EXPECT_FALSE(d.lexiconExists("A.Lex")) << "the cache of the last lexicon is cleared too";
}
