#pragma once
#include "app/SettingsCheck.h"
#include "desk/HealthMonitor.h"
#include "lingo/LingoEngine.h"
#include "lingo/lexicons/DesignedLexicon.h"
#include "lingo/lexicons/ProgrammableLexicon.h"

#include <QObject>
#include <QString>

// The language engine and the lexicons of the texts that program code shows
// (message boxes, the mode label, the settings dialog's messages). Its object
// name, "DataModule1", is part of the lexicons' keys in the language files.
class LanguageModule : public QObject {
    Q_OBJECT
public:
    explicit LanguageModule(QObject* parent = nullptr);

    lingo::LingoEngine* engine() const { return engine_; }
    lingo::DesignedLexicon* designedLexicon() const { return designedLexicon_; }
    // The settings dialog's messages and field names (item n: the n-th of settingsCheckTexts()).
    lingo::ProgrammableLexicon* settingsTexts() const { return settingsTexts_; }
    // The settings checks' texts as the settings dialog shows them: in the
    // language on screen while this module lives.
    SettingsTexts checkTexts() const;
    // The health sign's texts in the current language.
    HealthMonitor::Texts healthTexts() const;

    // The designed lexicon's item n in the current language (empty text for an unknown n).
    QString text(int n) const;
    // The language the configuration should hold: the current one, or the one
    // whose file failed to read while the design texts are shown instead.
    QString configuredLanguage() const;

private:
    lingo::LingoEngine* engine_ = nullptr;
    lingo::DesignedLexicon* designedLexicon_ = nullptr;
    lingo::ProgrammableLexicon* settingsTexts_ = nullptr;
};

// Item numbers of the designed lexicon.
namespace Lexicon {
inline constexpr int LogSendSuccessful = 0;
inline constexpr int LogNotSend = 1;
inline constexpr int PortBlockedBefore = 2;
inline constexpr int PortBlockedAfter = 3;
inline constexpr int PortCollisions = 4;
inline constexpr int SipServerMode = 5;
inline constexpr int P2PMode = 6;
inline constexpr int CallsUnavailable = 7;
inline constexpr int RecordingFailed = 8;
inline constexpr int LogNotWritten = 9;
inline constexpr int NoSoundDevice = 10;
inline constexpr int DoorPhoneUnreachable = 11;
inline constexpr int DoorPhoneRings = 12;
inline constexpr int ShowConsole = 13;
} // namespace Lexicon
