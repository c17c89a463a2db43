// The language of a first start, from the desktop's languages in their order
// of preference.
#include "app/FirstStart.h"

#include <gtest/gtest.h>

TEST(FirstStart, SpeaksTheFirstOfTheDesktopsLanguagesTheConsoleHas) {
    const struct {
        QStringList uiLanguages;
        const char* language;
    } cases[] = {
        {{"cs-CZ"}, "Čeština"},
        {{"cs"}, "Čeština"},
        {{"sk-SK"}, "Slovenčina"},
        {{"en-US"}, "EN"},
        {{"de-DE"}, "EN"},
        {{}, "EN"},
        {{"C"}, "EN"},
        // A desk that prefers a language the console lacks gets its next one.
        {{"de-DE", "sk-SK", "cs-CZ"}, "Slovenčina"},
        {{"pl-PL", "cs-CZ"}, "Čeština"},
        // English before Czech: English.
        {{"en-GB", "cs-CZ"}, "EN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageForUiLanguages(c.uiLanguages).toUtf8().toStdString(), c.language)
            << c.uiLanguages.join(',').toStdString();
}
