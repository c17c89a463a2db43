// The texts program code shows, read by number from the language module's lexicon.
#include "app/LanguageModule.h"

#include <gtest/gtest.h>

// text(n) returns the lexicon item with that number. The items run 0 to 13, and -1, 14 and 1 << 30
// all give empty text rather than an error.
TEST(LanguageModule, ItemsByNumberAndNothingOutsideThem) {
    LanguageModule module;
    const struct {
        int n;
        const char* text;
    } cases[] = {
        {Lexicon::LogSendSuccessful, "Log send successful"},
        {Lexicon::LogNotSend, "Log not send, check your internet connection"},
        {Lexicon::PortBlockedBefore,
         "Could not start UDP transport on port 5060 (Voice). Blocking program is: "},
        {Lexicon::PortBlockedAfter, " Please stop this program."},
        {Lexicon::PortCollisions, "Some collisions on SIP audio port 5060"},
        {Lexicon::SipServerMode, "SIP Server Mode"},
        {Lexicon::P2PMode, "P2P Mode"},
        {Lexicon::CallsUnavailable, "Calls unavailable: %1"},
        {Lexicon::RecordingFailed, "Recording failed: %1: %2"},
        {Lexicon::LogNotWritten, "Log not written: %1"},
        {Lexicon::NoSoundDevice, "No sound device: rings are silent"},
        {Lexicon::DoorPhoneUnreachable, "Door phone %1 does not answer"},
        {Lexicon::DoorPhoneRings, "Door phone %1 rings"},
        {Lexicon::ShowConsole, "Show"},
        {-1, ""},
        {14, ""},
        {1 << 30, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module.text(c.n).toStdString(), c.text) << "item " << c.n;
    const lingo::DesignedLexicon& lexicon = *module.designedLexicon();
    EXPECT_EQ(lexicon.maxItemIndex(), 13);
    // The designed lexicon and its parent carry fixed object names that this test pins.
    EXPECT_EQ(lexicon.objectName(), "DesignedLexicon1");
    EXPECT_EQ(lexicon.parent()->objectName(), "DataModule1");
}

// createItem numbers items from 0 in the order they are made. getItem of a number never made gives
// empty text, and isDefined is false for it.
TEST(LanguageModule, AnItemCreatedLaterGetsTheNextNumber) {
    lingo::DesignedLexicon lexicon;
    EXPECT_EQ(lexicon.getItem(0), "") << "an empty lexicon";
    EXPECT_EQ(lexicon.createItem("first"), 0);
    EXPECT_EQ(lexicon.createItem("second"), 1);
    EXPECT_EQ(lexicon.getItem(1), "second");
    EXPECT_TRUE(lexicon.isDefined(1));
    EXPECT_FALSE(lexicon.isDefined(2));
}
