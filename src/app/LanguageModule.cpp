#include "app/LanguageModule.h"
#include "lingo/ui/LanguageManager.h"

#include "app/SettingsCheck.h"

#include <QImage>
#include <map>

LanguageModule::LanguageModule(QObject* parent) : QObject(parent) {
    Q_INIT_RESOURCE(languages);
    setObjectName("DataModule1");

    // The windows are designed in English; Czech and Slovak are built in, and
    // the desk's own languages live in LANGS in the data folder.
    engine_ = new lingo::LingoEngine(this);
    engine_->setObjectName("LingoEngine1");
    engine_->SetDesignLanguageName("EN");
    engine_->SetDefaultLanguage("EN");
    // The base directory (the data folder) and the log are given by the owner.
    engine_->SetLangSubdirectory("LANGS");
    engine_->SetLangFileExtension(".lng");
    engine_->SetLangFileSignature("YOX_");
    engine_->LangFileEncoding = lingo::LanguageFileEncoding::Unicode;
    // The choosers' "> Add <" and "> Edit <" entries open the language manager.
    lingo::LanguageManager::Serve(engine_);
    engine_->SetLangCreatorVisible(true);
    engine_->SetLangEditorVisible(true);
    engine_->TranslateLingo = false;
    engine_->SetLangMenuFlags(true);
    engine_->SetDesignLangFlag(QImage(":/languages/EN.png"));
    engine_->SetLangResources({"CZ", "SK"});

    designedLexicon_ = new lingo::DesignedLexicon(this);
    designedLexicon_->setObjectName("DesignedLexicon1");
    // Item 2 ends with a blank and item 3 begins with one: the blocking
    // program's name goes between them.
    designedLexicon_->SetItems({
        "Log send successful",
        "Log not send, check your internet connection",
        "Could not start UDP transport on port 5060 (Voice). Blocking program is: ",
        " Please stop this program.",
        "Some collisions on SIP audio port 5060",
        "SIP Server Mode",
        "P2P Mode",
    });
    designedLexicon_->SetLingoEngine(engine_);

    // The settings dialog's own messages and field names, by their English text.
    settingsTexts_ = new lingo::ProgrammableLexicon(this);
    settingsTexts_->setObjectName("SettingsTexts");
    const auto& texts = SettingsCheckTexts();
    for (size_t i = 0; i < texts.size(); ++i)
        settingsTexts_->DefineItem(static_cast<uint16_t>(i), QString::fromStdString(texts[i]));
    settingsTexts_->SetLingoEngine(engine_);
    SetSettingsTranslator([lexicon = settingsTexts_](const std::string& english) {
        static const std::map<std::string, int> items = [] {
            std::map<std::string, int> m;
            const auto& all = SettingsCheckTexts();
            for (size_t i = 0; i < all.size(); ++i)
                m.emplace(all[i], static_cast<int>(i));
            return m;
        }();
        const auto it = items.find(english);
        return it == items.end() ? english : lexicon->GetItem(it->second).toStdString();
    });
}

LanguageModule::~LanguageModule() {
    SetSettingsTranslator(nullptr);
}

QString LanguageModule::text(int n) const {
    return designedLexicon_->GetItem(n);
}

QString LanguageModule::configuredLanguage() const {
    const lingo::LingoEngine* e = engine_;
    if (!e->FailedLanguage().isEmpty() && e->CurrentLanguage() == e->DesignLanguageName())
        return e->FailedLanguage();
    return e->CurrentLanguage();
}
