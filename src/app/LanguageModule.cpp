#include "app/LanguageModule.h"
#include "lingo/ui/LanguageManager.h"

#include <QImage>
#include <QPointer>
#include <map>

LanguageModule::LanguageModule(QObject* parent) : QObject(parent) {
    Q_INIT_RESOURCE(languages);
    setObjectName("DataModule1");

    // The windows are designed in English; Czech and Slovak are built in, and
    // the desk's own languages live in LANGS in the data folder.
    engine_ = new lingo::LingoEngine(this);
    engine_->setObjectName("LingoEngine1");
    engine_->setDesignLanguageName("EN");
    engine_->setDefaultLanguage("EN");
    // The base directory (the data folder) and the log are given by the owner.
    engine_->setLangSubdirectory("LANGS");
    engine_->setLangFileExtension(".lng");
    engine_->setLangFileSignature("YOX_");
    engine_->langFileEncoding = lingo::LanguageFileEncoding::Unicode;
    // The choosers' "> Add <" and "> Edit <" entries open the language manager.
    lingo::LanguageManager::serve(engine_);
    engine_->setLangCreatorVisible(true);
    engine_->setLangEditorVisible(true);
    engine_->translateLingo = false;
    engine_->setDesignLangFlag(QImage(":/languages/EN.png"));
    engine_->setLangResources({"CZ", "SK"});

    designedLexicon_ = new lingo::DesignedLexicon(this);
    designedLexicon_->setObjectName("DesignedLexicon1");
    // Item 2 ends with a blank and item 3 begins with one: the blocking
    // program's name goes between them.
    designedLexicon_->setItems({
        "Log send successful",
        "Log not send, check your internet connection",
        "Could not start UDP transport on port 5060 (Voice). Blocking program is: ",
        " Please stop this program.",
        "Some collisions on SIP audio port 5060",
        "SIP Server Mode",
        "P2P Mode",
        // The health sign's texts (see HealthMonitor::Texts).
        "Calls unavailable: %1",
        "Recording failed: %1: %2",
        "Log not written: %1",
        "No sound device: rings are silent",
        "Door phone %1 does not answer",
        // A ring's desktop notification, and its action.
        "Door phone %1 rings",
        "Show",
    });
    designedLexicon_->setLingoEngine(engine_);

    // The settings dialog's own messages and field names, by their English text.
    settingsTexts_ = new lingo::ProgrammableLexicon(this);
    settingsTexts_->setObjectName("SettingsTexts");
    const auto& texts = settingsCheckTexts();
    for (size_t i = 0; i < texts.size(); ++i)
        settingsTexts_->defineItem(static_cast<uint16_t>(i), QString::fromStdString(texts[i]));
    settingsTexts_->setLingoEngine(engine_);
}

HealthMonitor::Texts LanguageModule::healthTexts() const {
    HealthMonitor::Texts t;
    t.callsUnavailable = text(Lexicon::CallsUnavailable);
    t.recordingFailed = text(Lexicon::RecordingFailed);
    t.logNotWritten = text(Lexicon::LogNotWritten);
    t.noSoundDevice = text(Lexicon::NoSoundDevice);
    t.doorPhoneUnreachable = text(Lexicon::DoorPhoneUnreachable);
    return t;
}

SettingsTexts LanguageModule::checkTexts() const {
    const QPointer<lingo::ProgrammableLexicon> lexicon(settingsTexts_);
    return SettingsTexts([lexicon](const std::string& english) {
        static const std::map<std::string, int> items = [] {
            std::map<std::string, int> m;
            const auto& all = settingsCheckTexts();
            for (size_t i = 0; i < all.size(); ++i)
                m.emplace(all[i], static_cast<int>(i));
            return m;
        }();
        const auto it = items.find(english);
        return it == items.end() || !lexicon ? english : lexicon->getItem(it->second).toStdString();
    });
}

QString LanguageModule::text(int n) const {
    return designedLexicon_->getItem(n);
}

QString LanguageModule::configuredLanguage() const {
    const lingo::LingoEngine* e = engine_;
    if (!e->failedLanguage().isEmpty() && e->currentLanguage() == e->designLanguageName())
        return e->failedLanguage();
    return e->currentLanguage();
}
