#pragma once
// The language engine: the languages found, the current one, the stores it
// was read into, and the registry of everything that follows a switch.
// Window thread only.
#include "lingo/ClientRegistry.h"
#include "lingo/FlagList.h"
#include "lingo/files/LanguageFile.h"
#include "lingo/lexicons/BuiltInLexicon.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace lingo {

class LingoEngine : public QObject, public LingoHost {
    Q_OBJECT
public:
    explicit LingoEngine(QObject* owner = nullptr);

    // What the translation clients and lexicons ask of it.
    QObject* hostObject() override { return this; }
    void registerClient(QObject* client) override { clients_.registerClient(client); }
    void unregisterClient(QObject* client) override { clients_.unregisterClient(client); }
    QString lexiconText(const QString& key, int n) override { return shownLexicon().readItem(key, n); }
    bool translatesOwnTexts() const override { return translateLingo; }

    // Properties (each setter rescans or rebuilds as its comment says).
    QString designLanguageName() const { return designLanguageName_; }
    void setDesignLanguageName(const QString& name); // empty becomes "Design language"; rescans
    QString defaultLanguage() const { return defaultLanguage_; }
    void setDefaultLanguage(const QString& name);
    // The folder the language sub-folder is relative to (the data folder
    // here); until it is set there is no language folder.
    void setBaseDirectory(const QString& folder);
    QString langSubdirectory() const { return langSubdirectory_; }
    void setLangSubdirectory(const QString& subdirectory); // rescans
    QString langDir() const { return langDir_; }           // ends with "/"
    QString langFileExtension() const { return langFileExtension_; }
    void setLangFileExtension(const QString& extension); // a leading "." is added; rescans
    QString langFileSignature() const { return langFileSignature_; }
    void setLangFileSignature(const QString& signature); // rescans
    LanguageFileEncoding langFileEncoding = LanguageFileEncoding::Unicode;
    bool langCreatorVisible() const { return langCreatorVisible_; }
    void setLangCreatorVisible(bool on);
    bool langEditorVisible() const { return langEditorVisible_; }
    void setLangEditorVisible(bool on);
    bool translateLingo = false;
    const QImage& designLangFlag() const { return designLangFlag_; }
    void setDesignLangFlag(const QImage& picture); // redrawn to 16 x 16, then rescans
    // Names of built-in language files (Qt resources under ":/languages/").
    QStringList langResources() const { return langResources_; }
    void setLangResources(const QStringList& names); // rescans
    static QString resourcePath(const QString& name) { return QStringLiteral(":/languages/") + name; }

    // What went wrong, as a log line (emitted as logged); the manager
    // reports through it too.
    void logLine(const QString& line) const;
    // The events of a switch, the log and the error messages are signals
    // (below); the manager is asked for by managerRequested: the engine never
    // knows the window that answers.

    QString currentLanguage() const { return currentLanguage_; }
    // The language that was asked for when its file failed to read and the
    // design language came on screen instead (empty after any switch that
    // read): what the configuration should go on holding.
    QString failedLanguage() const { return failedLanguage_; }
    // Switches to a language; the result is the language now current.
    QString translate(const QString& langName);
    // A language the user picked in a chooser. Another
    // language than the current one is switched to. The current one switches
    // nothing; after a failed read (the design language on screen) it ends
    // the failure, so that the configuration holds what the chooser shows.
    // false when nothing changed.
    bool pickLanguage(const QString& langName);
    const QStringList& getLanguagesList() const { return languages_; }
    const QStringList& getLangFilesList() const { return fileNames_; }
    QString showLangEditor() { return translate(builtInLexicon_->getItem(BuiltInItem::Edit)); }
    QString showLangCreator() { return translate(builtInLexicon_->getItem(BuiltInItem::Add)); }

    bool loadLanguage(const QString& name, bool forEditor, const QString& origin, bool markObsolete);
    bool saveLanguageFile(const QString& name, const QString& superior, const QString& fileName);
    void rescanLanguages();
    void rebuildLanguageLists();
    void selectBuiltInTexts();
    bool checkLangDir();
    bool extractResourceLanguage(int position);
    // The file a built-in language at a position is written to (a free name
    // in the language folder); empty when the position holds no built-in
    // language or there is no language folder.
    QString resourceFileName(int position) const;
    // Whether a language file could be saved at that path now: its folder
    // (or, while the folder is missing, the folder it would be made in) and
    // the file itself can be written. Nothing is left behind. A refusal is logged.
    bool canWriteLanguageFile(const QString& path) const;
    // The manager's Save: the stores written as the language's file, and logged.
    bool saveEditedLanguage(const QString& name, const QString& superior, const QString& fileName);
    // The first turn of the event loop: the configured default language, or a rescan.
    void firstActivation();
    bool isInitialized() const { return isInitialized_; }
    bool isInternalLanguage() const { return isInternalLanguage_; }

    // Which of the three built-in languages a name is: 'S', 'C', 'E' or 0.
    static char builtInLanguageOf(const QString& name);
    // A picture redrawn as a flag: 16 x 16 on white, scaled down to fit and centred.
    static QImage flagPicture(const QImage& picture);

    // The manager's reference: the stores as read, with every registered
    // window's design rows and lexicon items, copied into RefStruct and
    // RefLexicon; the stores are emptied.
    void makeReferenceCopy();
    // The lexicon texts the windows show: the current language's, also while
    // the manager fills the stores with the language it edits.
    LexiconData& shownLexicon() { return managerRunning_ ? shownLexicon_ : dataLexicon_; }

    // The stores: what a read leaves, what the windows and the manager take
    // their texts from, and what a save writes.
    ClientRegistry& clients() { return clients_; }
    const ClientRegistry& clients() const { return clients_; }
    const FlagList& flags() const { return flags_; }
    // The choosers' list: the languages, then the manager's entries.
    const QStringList& menuList() const { return menuList_; }
    ComponentStructure& dataStruct() { return dataStruct_; }
    const ComponentStructure& dataStruct() const { return dataStruct_; }
    LexiconData& dataLexicon() { return dataLexicon_; }
    const LexiconData& dataLexicon() const { return dataLexicon_; }
    QByteArray& flagStream() { return flagStream_; }
    const QByteArray& flagStream() const { return flagStream_; }
    BuiltInLexicon* builtInLexicon() const { return builtInLexicon_; }
    // The editor's reference stores and the superior language it found.
    ComponentStructure& refStruct() { return refStruct_; }
    const ComponentStructure& refStruct() const { return refStruct_; }
    LexiconData& refLexicon() { return refLexicon_; }
    const LexiconData& refLexicon() const { return refLexicon_; }
    QString& editorSuperior() { return editorSuperior_; }
    const QString& editorSuperior() const { return editorSuperior_; }

private:
    ClientRegistry clients_;
    FlagList flags_;
    QStringList languages_, fileNames_, menuList_;
    ComponentStructure dataStruct_;
    LexiconData dataLexicon_;
    QByteArray flagStream_;
    BuiltInLexicon* builtInLexicon_ = nullptr;
    ComponentStructure refStruct_;
    LexiconData refLexicon_;
    QString editorSuperior_;

    void recomputeLangDir();
    void addScanned(const QString& name, const QString& source);
    QByteArray sourceBytes(int position, QString* error) const;
    void showError(const QString& text) const;

    QString designLanguageName_ = QStringLiteral("Design language");
    QString defaultLanguage_ = designLanguageName_;
    QString currentLanguage_ = designLanguageName_;
    QString failedLanguage_;
    QString baseDirectory_, langSubdirectory_, langDir_;
    QString langFileExtension_ = QStringLiteral(".lng");
    QString langFileSignature_ = QStringLiteral("LANGUAGE_FILE");
    bool langCreatorVisible_ = true, langEditorVisible_ = true;
    QImage designLangFlag_;
    QStringList langResources_;
    bool isInternalLanguage_ = false, isInitialized_ = false, isFullyCreated_ = false,
         firstTranslated_ = false;
    // The languages being read, outermost first: a superior chain that comes
    // back to one of them ends there.
    QStringList readChain_;
    bool managerRunning_ = false;
    LexiconData shownLexicon_;

signals:
    // Asked before every switch, connected directly: a slot that sets
    // *proceed to false refuses the switch.
    void languageChangeRequested(bool* proceed);
    // After every switch, once every client has taken the language.
    void languageChanged();
    // Around the language manager's run.
    void editingStarted();
    void editingFinished();
    // A log line of the engine or the manager.
    void logged(const QString& line);
    // An error message for the user; without a receiver it comes up in a
    // message box.
    void errorOccurred(const QString& text);
    // Asks for the language manager, in create mode when creating. A handler
    // connected directly runs it and puts the name of the language to switch
    // to in *made, or leaves it empty when nothing was saved. Without a
    // handler no manager comes up and the current language stays.
    void managerRequested(bool creating, QString* made);
};

} // namespace lingo
