/*
 * Keeps the list of languages the program can show and switches between them. Position 0 of the
 * language, file-name and flag lists is always the design language; built-in resource languages
 * and then the files in the language folder follow. Every setting that changes where languages
 * come from calls rescanLanguages. That rebuilds the lists from each file's header, and
 * rebuildLanguageLists pushes the menu (languages plus the Add and Edit entries) and the flags to
 * the registered clients. translate runs the language manager when asked for, reads the chosen
 * language with its chain of superior languages into dataStruct_ and dataLexicon_, and has the
 * clients translate. The engine's own dialog texts come from three built-in tables; the table is
 * picked by the language names.
 */
#include "lingo/LingoEngine.h"

#include "lingo/WindowTranslator.h"
#include "lingo/lexicons/Lexicon.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

namespace lingo {

// ---- built-in texts ----

namespace {

// Indexed by the built-in item number; each table must hold exactly BuiltInTextCount texts in the
// same order, because selectBuiltInTexts copies one whole table into the built-in lexicon item by
// item.
const char* const EnglishTexts[BuiltInTextCount] = {
    "Built-in Language Manager",
    "> Add <",
    "> Edit <",
    "Choose source language",
    "Language",
    "Source language",
    "Source string",
    "Property / Item",
    "Translation",
    "Untranslate",
    "Group",
    "Object",
    "Create new language",
    "Remove this object from translation list",
    "Group of language data",
    "Back - to untranslated object + Shift",
    "Next - untranslated object + Shift",
    "Read error from language file",
    "New language name",
    "already exists! Enter another name.",
    "Language files",
    "New language file name",
    "Saving of language file fail!",
    "Not found any untranslated object.",
    "Close without saving changes?",
    "Click for change flag. Right button for remove.",
    "Import language flag",
    "Do you really want to remove flag?",
    "Save",
    "Wrong path to language files!",
    "Enter a name for the new language.",
    "A language name cannot hold a double quote, a semicolon, a TAB or a line break.",
    "The file is not a picture, or the picture is too large. The flag stays as it was.",
    "Untranslated",
    "Translated",
    "Obsolete: no window uses this text",
    "No reference text",
    "The language file cannot be written: the language folder or the file is read-only. Your changes can "
    "be saved once it can be written.",
    "A language name or a file name cannot begin with a dot: the language would not be listed."};

// Same order and count as the English table; chosen when a language name is recognised as 'C'.
const char* const CzechTexts[BuiltInTextCount] = {
    "Editor jazyků",
    "> Přidat jazyk <",
    "> Upravit jazyk <",
    "Zvolte referenční jazyk",
    "Jazyk",
    "Referenční jazyk",
    "Referenční řetězec",
    "Položka",
    "Překlad",
    "Nepřekládat",
    "Skupina",
    "Objekt",
    "Založit nový jazyk pod uvedeným názvem",
    "Vyřadit objekt ze seznamu",
    "Skupina jazykových dat",
    "Zpět - na nepřeložený objekt + Shift",
    "Další - nepřeložený objekt + Shift",
    "Chyba při načítání jazyka. Jazykový soubor nelze načíst.",
    "Název nového jazyka",
    "již v programu existuje! Zvolte jiný název.",
    "Jazykové soubory",
    "Soubor nového jazyka",
    "Chyba při ukládání jazykového souboru!",
    "Nebyl nalezen žádný nepřeložený objekt.",
    "Opravdu chcete odejít bez uložení změn?",
    "Klikněte pro změnu vlajky. Pravým tlačítkem odebrat.",
    "Import vlajky jazyka",
    "Opravdu chcete vymazat vlajku jazyka?",
    "Uložit",
    "Chybná cesta k jazykovým souborům!",
    "Zadejte název nového jazyka.",
    "Název jazyka nesmí obsahovat uvozovky, středník, tabulátor ani konec řádku.",
    "Soubor není obrázek nebo je obrázek příliš velký. Vlajka zůstává beze změny.",
    "Nepřeloženo",
    "Přeloženo",
    "Zastaralé: text nepoužívá žádné okno",
    "Bez referenčního textu",
    "Jazykový soubor nelze zapsat: složka jazyků nebo soubor je jen pro čtení. Změny půjde uložit, až bude "
    "zápis možný.",
    "Název jazyka ani název souboru nesmí začínat tečkou: jazyk by se v seznamu neobjevil."};

// Same order and count as the English table; chosen when a language name is recognised as 'S'.
const char* const SlovakTexts[BuiltInTextCount] = {
    "Editor jazykov",
    "> Pridať jazyk <",
    "> Opraviť jazyk <",
    "Vyberte referenčný jazyk",
    "Jazyk",
    "Referenčný jazyk",
    "Referenčný reťazec",
    "Položka",
    "Preklad",
    "Neprekladať",
    "Skupina",
    "Objekt",
    "Založiť nový jazyk s uvedeným názvom",
    "Vyradiť objekt zo zoznamu",
    "Skupina jazykových dát",
    "Späť - na nepreložený objekt + Shift",
    "Ďalej - na nepreložený objekt + Shift",
    "Chyba pri načítání jazykového súboru",
    "Názov nového jazyka",
    "už v programe existuje! Zvoľte iný názov.",
    "Jazykové súbory",
    "Súbor nového jazyka",
    "Chyba pri zápise do jazykového súboru!",
    "Nebol nájdený nepreložený objekt.",
    "Naozaj chcete odísť bez uloženia zmien?",
    "Kliknite pre zmenu vlajky. Pravým tlačítkom zrušiť.",
    "Import vlajky jazyka",
    "Skutočne chcete vymazať vlajku jazyka?",
    "Uložiť",
    "Chybná cesta k jazykovým súborom!",
    "Zadajte názov nového jazyka.",
    "Názov jazyka nesmie obsahovať úvodzovky, bodkočiarku, tabulátor ani koniec riadku.",
    "Súbor nie je obrázok alebo je obrázok príliš veľký. Vlajka zostáva bez zmeny.",
    "Nepreložené",
    "Preložené",
    "Zastarané: text nepoužíva žiadne okno",
    "Bez referenčného textu",
    "Jazykový súbor nemožno zapísať: priečinok jazykov alebo súbor je len na čítanie. Zmeny bude možné "
    "uložiť, keď bude zápis možný.",
    "Názov jazyka ani názov súboru nesmie začínať bodkou: jazyk by sa v zozname neobjavil."};

// Case-sensitive substring test, which is why callers list each fragment in both lower and upper
// case.
bool containsAny(const QString& name, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (name.contains(QString::fromUtf8(p))) return true;
    return false;
}

// Exact, case-sensitive match against whole names.
bool equalsAny(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QString::fromUtf8(n)) return true;
    return false;
}

// The first case-insensitive match, or -1. Callers treat 0 specially, since that position is the
// design language.
int indexOfNoCase(const QStringList& list, const QString& name) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace

// Returns 'S', 'C', 'E' or 0. The tests run in that order and a later match overwrites an earlier
// one, so a name matching both a Czech and an English pattern gives 'E'. For example, "English
// (UK)" contains "nglish" and gives 'E', and "Czech" matches exactly and gives 'C'.
char LingoEngine::builtInLanguageOf(const QString& name) {
    char found = 0;
    if (containsAny(
            name, {"loven", "LOVEN", "lovak", "LOVAK", "lowak", "LOWAK", "lovaq", "LOVAQ", "lovac", "LOVAC"}))
        found = 'S';
    if (equalsAny(name,
                  {"Čeština", "čeština", "ČEŠTINA", "Česky", "česky", "ČESKY", "Český jazyk", "český jazyk",
                   "Czech", "czech", "CZECH", "ceco", "Ceco", "CECO", "checo", "Checo", "CHECO"}) ||
        containsAny(name, {"schechisch", "SCHECHISCH"}))
        found = 'C';
    if (containsAny(name,
                    {"nglič", "NGLIČ", "nglish", "NGLISH", "nglic", "NGLIC", "nglisch", "NGLISCH", "ritisch",
                     "RITISCH", "nglais", "NGLAIS", "britan", "BRITAN", "nglés", "NGLÉS", "ngles", "NGLES"}))
        found = 'E';
    return found;
}

// ---- LingoEngine ----

LingoEngine::LingoEngine(QObject* owner) : QObject(owner) {
    // Made first: selectBuiltInTexts and checkLangDir read their texts from it.
    builtInLexicon_ = new BuiltInLexicon(this);
    builtInLexicon_->setLingoEngine(this);
    languages_ = {designLanguageName_};
    fileNames_ = {designLanguageName_};
    recomputeLangDir();
    // rescanLanguages and rebuildLanguageLists return at once while this flag is false, so nothing
    // reaches clients before this point.
    isFullyCreated_ = true;
    selectBuiltInTexts();
    rescanLanguages();
}

void LingoEngine::logLine(const QString& line) const {
    // Saying what happened changes nothing of the engine, so const callers may log.
    emit const_cast<LingoEngine*>(this)->logged(line);
}

// A connected errorOccurred handler replaces the message box, so a program can show errors its own
// way.
void LingoEngine::showError(const QString& text) const {
    if (isSignalConnected(QMetaMethod::fromSignal(&LingoEngine::errorOccurred)))
        emit const_cast<LingoEngine*>(this)->errorOccurred(text);
    else
        QMessageBox::critical(nullptr, QString(), text, QMessageBox::Ok);
}

void LingoEngine::setDesignLanguageName(const QString& name) {
    // An empty name falls back to a fixed English name, so position 0 never holds an empty
    // language.
    const QString value = name.isEmpty() ? QStringLiteral("Design language") : name;
    const QString old = designLanguageName_;
    designLanguageName_ = value;
    if (languages_.isEmpty()) {
        languages_.append(value);
        fileNames_.append(value);
    } else {
        languages_[0] = value;
        fileNames_[0] = value;
    }
    // A current or default language that was the design language follows the rename.
    if (currentLanguage_ == old) currentLanguage_ = value;
    if (defaultLanguage_ == old) defaultLanguage_ = value;
    // Only a real rename re-picks the built-in texts and rescans; setting the same name again
    // changes only the stored values.
    if (old != value) {
        selectBuiltInTexts();
        rescanLanguages();
    }
}

void LingoEngine::setDefaultLanguage(const QString& name) {
    if (defaultLanguage_ == name) return;
    defaultLanguage_ = name;
    // The default language takes part in choosing the built-in texts when the current one is not
    // recognised.
    selectBuiltInTexts();
}

void LingoEngine::setBaseDirectory(const QString& folder) {
    baseDirectory_ = folder;
    recomputeLangDir();
    rescanLanguages();
}

void LingoEngine::setLangSubdirectory(const QString& subdirectory) {
    // Trimmed before the comparison, so " lang " after "lang" counts as no change and skips the
    // rescan.
    const QString value = subdirectory.trimmed();
    const bool changed = value != langSubdirectory_;
    langSubdirectory_ = value;
    recomputeLangDir();
    if (changed) rescanLanguages();
}

// Joins base and subfolder into one path with '/' separators only and a trailing '/'. Example:
// base "C:\App" and sub "\lang\" give sub "lang\", then "C:\App/lang\", then "C:/App/lang/" after
// runs of separators collapse.
void LingoEngine::recomputeLangDir() {
    // Without its base there is no language folder: a relative one would
    // depend on the working folder.
    if (baseDirectory_.isEmpty()) {
        langDir_.clear();
        return;
    }
    QString sub = langSubdirectory_;
    while (sub.startsWith(QLatin1Char('/')) || sub.startsWith(QLatin1Char('\\')))
        sub.remove(0, 1);
    QString dir = baseDirectory_;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    dir += sub;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
    dir.replace(separators, QStringLiteral("/"));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    langDir_ = dir;
}

void LingoEngine::setLangFileExtension(const QString& extension) {
    QString value = extension;
    // "lng" and ".lng" are the same setting; only a changed value rescans.
    if (!value.startsWith(QLatin1Char('.'))) value.prepend(QLatin1Char('.'));
    if (value == langFileExtension_) return;
    langFileExtension_ = value;
    rescanLanguages();
}

void LingoEngine::setLangFileSignature(const QString& signature) {
    if (signature == langFileSignature_) return;
    langFileSignature_ = signature;
    rescanLanguages();
}

void LingoEngine::setLangCreatorVisible(bool on) {
    if (on == langCreatorVisible_) return;
    langCreatorVisible_ = on;
    rebuildLanguageLists();
}

void LingoEngine::setLangEditorVisible(bool on) {
    if (on == langEditorVisible_) return;
    langEditorVisible_ = on;
    rebuildLanguageLists();
}

// Fits a picture into a white 16 x 16 flag, keeping its proportions and centring it. Example: a 32
// x 20 picture is scaled to 16 x 10 and drawn at (0, 3); a picture of 16 x 16 or smaller keeps its
// size. A null picture gives a null image.
QImage LingoEngine::flagPicture(const QImage& picture) {
    if (picture.isNull()) return {};
    QImage flag(16, 16, QImage::Format_RGB32);
    flag.fill(Qt::white);
    QSize size = picture.size();
    if (size.width() < 1 || size.height() < 1) {
        size = QSize(16, 16);
    } else if (size.width() > 16 || size.height() > 16) {
        if (size.width() >= size.height())
            size = QSize(16, qMax(1, qRound(16.0 * size.height() / size.width())));
        else
            size = QSize(qMax(1, qRound(16.0 * size.width() / size.height())), 16);
    }
    QPainter p(&flag);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((16 - size.width()) / 2, (16 - size.height()) / 2), size), picture);
    p.end();
    return flag;
}

void LingoEngine::setDesignLangFlag(const QImage& picture) {
    designLangFlag_ = flagPicture(picture);
    rescanLanguages();
}

void LingoEngine::setLangResources(const QStringList& names) {
    langResources_ = names;
    rescanLanguages();
}

// True only when the folder is known, exists or can be made, and is writable. Otherwise the reason
// is logged and shown, so callers just return.
bool LingoEngine::checkLangDir() {
    // A folder that exists but cannot be written fails too: nothing could be saved in it.
    if (!langDir_.isEmpty() && (QFileInfo(langDir_).isDir() || QDir().mkpath(langDir_)) &&
        QFileInfo(langDir_).isWritable())
        return true;
    logLine(QStringLiteral("LINGO: the language folder \"%1\" cannot be made or written").arg(langDir_));
    // A folder that is there but read-only is no wrong path: the user is told what to mend.
    const bool readOnly = !langDir_.isEmpty() && QFileInfo(langDir_).isDir();
    showError(builtInLexicon_->getItem(readOnly ? BuiltInItem::CannotWrite : BuiltInItem::WrongPath));
    return false;
}

// Rebuilds the lists from scratch: design language, each built-in resource in list order, then the
// folder's files sorted by name. readFileHeader leaves each language's flag bytes in flagStream_
// for addScanned to pick up.
void LingoEngine::rescanLanguages() {
    if (!isFullyCreated_) return;
    languages_ = {designLanguageName_};
    fileNames_ = {designLanguageName_};
    flags_.clearFlags();
    flags_.addFlag(designLangFlag_);
    const QString signatureLine = QLatin1Char('[') + langFileSignature_ + QLatin1Char(']');
    // The index grows only when a resource is kept; a resource that cannot be opened or is too
    // large is removed from langResources_ for good, and removeAt shifts the next one into place.
    for (int i = 0; i < langResources_.size();) {
        QFile res(resourcePath(langResources_[i]));
        if (!res.open(QIODevice::ReadOnly) || res.size() > MaxLanguageFileBytes) {
            logLine(QStringLiteral("LINGO: built-in language \"%1\" not found").arg(langResources_[i]));
            langResources_.removeAt(i);
            continue;
        }
        const QByteArray bytes = res.readAll();
        addScanned(readFileHeader(bytes, signatureLine, &flagStream_), langResources_[i]);
        ++i;
    }
    if (!langDir_.isEmpty()) {
        const QDir dir(langDir_);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& f : entries) {
            // Extensions compare case-insensitively. A file whose whole name is only the
            // extension, such as ".lng", is skipped by the length test.
            if (QLatin1Char('.') + f.suffix().toLower() != langFileExtension_.toLower() ||
                f.fileName().size() <= langFileExtension_.size())
                continue;
            QByteArray bytes;
            QString error;
            if (!readSourceBytes(f.absoluteFilePath(), bytes, &error)) {
                logLine(QStringLiteral("LINGO: language file \"%1\" skipped: %2")
                            .arg(f.absoluteFilePath(), error));
                continue;
            }
            addScanned(readFileHeader(bytes, signatureLine, &flagStream_), f.absoluteFilePath());
        }
    }
    // Flag bytes of the last file scanned are dropped, so nothing carries over into a later read.
    flagStream_.clear();
    rebuildLanguageLists();
}

// An empty name means the header was not recognised and the source is ignored. A name not yet
// listed is appended with its source and flag.
void LingoEngine::addScanned(const QString& name, const QString& source) {
    if (name.isEmpty()) return;
    QImage flag;
    if (!flagStream_.isEmpty()) flag = QImage::fromData(flagStream_);
    const int p = indexOfNoCase(languages_, name);
    if (p <= 0) {
        languages_.append(name);
        fileNames_.append(source);
        // Cutting the flags to one less than the language count first makes the added flag land at
        // the new language's position.
        flags_.truncate(static_cast<int>(languages_.size()) - 1);
        flags_.addFlag(flag);
        return;
    }
    // A language file in the folder takes the place of a built-in language of
    // the same name, so that the manager's corrections count.
    if (!QFileInfo(fileNames_[p]).isFile() && langEditorVisible_ && langResources_.contains(fileNames_[p])) {
        fileNames_[p] = source;
        flags_.rewriteFlag(p, flag);
    }
}

// The flags are cut or padded with empty images to the language count before the menu icons are
// added, so each flag index matches its menu index. Edit is offered only when there is a language
// besides the design one.
void LingoEngine::rebuildLanguageLists() {
    if (!isFullyCreated_) return;
    menuList_ = languages_;
    flags_.truncate(static_cast<int>(languages_.size()));
    while (flags_.maxAddress() + 1 < languages_.size())
        flags_.addFlag(QImage());
    if (langCreatorVisible_) {
        menuList_.append(builtInLexicon_->getItem(BuiltInItem::Add));
        flags_.addFlag(menuIcon(0));
    }
    if (langEditorVisible_ && languages_.size() >= 2) {
        menuList_.append(builtInLexicon_->getItem(BuiltInItem::Edit));
        flags_.addFlag(menuIcon(1));
    }
    clients_.changeLangLists(menuList_, currentLanguage_, flags_);
}

// A languageChangeRequested handler can veto by clearing proceed; the lists are then pushed again
// so every chooser shows the current language once more.
QString LingoEngine::translate(const QString& langName) {
    bool proceed = true;
    emit languageChangeRequested(&proceed);
    if (!proceed) {
        rebuildLanguageLists();
        return currentLanguage_;
    }
    QString name = langName;
    const bool creating = name == builtInLexicon_->getItem(BuiltInItem::Add);
    const bool editing =
        !creating && name == builtInLexicon_->getItem(BuiltInItem::Edit) && languages_.size() >= 2;
    // The manager runs synchronously inside managerRequested and reports a newly made language
    // through made.
    if (creating || editing) {
        emit editingStarted();
        // The manager reads other languages into the stores; the windows'
        // lexicon texts stay those of the current language meanwhile.
        shownLexicon_ = std::move(dataLexicon_);
        dataLexicon_.clear();
        managerRunning_ = true;
        QString made;
        emit managerRequested(creating, &made);
        managerRunning_ = false;
        dataLexicon_ = std::move(shownLexicon_);
        shownLexicon_.clear();
        rescanLanguages();
        emit editingFinished();
        // Whatever the manager left in the stores, the screen shows a saved
        // language afterwards: the new one, or the current one read again.
        name = made.isEmpty() ? currentLanguage_ : made;
    }
    // An unknown name leaves everything as it was; pushing the lists again resets the chooser that
    // asked.
    const int p = indexOfNoCase(languages_, name);
    if (p < 0) {
        rebuildLanguageLists();
        return currentLanguage_;
    }
    // Tells firstActivation that a language was already chosen, so it only rescans.
    firstTranslated_ = true;
    if (loadLanguage(name, false, QString(), false)) {
        currentLanguage_ = name;
        failedLanguage_.clear();
        logLine(QStringLiteral("LINGO: language %1").arg(name));
    } else {
        // The design texts come on screen; the configuration keeps the language asked for.
        dataStruct_.clear();
        dataLexicon_.clear();
        failedLanguage_ = name;
        currentLanguage_ = designLanguageName_;
    }
    // The order matters: clients translate first, then listeners hear of the change, then the
    // built-in texts follow the new language, and the lists are rebuilt with the Add and Edit
    // texts in it.
    clients_.callClientProcs();
    emit languageChanged();
    selectBuiltInTexts();
    rebuildLanguageLists();
    return currentLanguage_;
}

// True when something happened: a switch to another language, or picking the current one again
// after a failed load, which forgets the failed name. Picking the current language with no failure
// returns false.
bool LingoEngine::pickLanguage(const QString& langName) {
    if (langName != currentLanguage_) {
        translate(langName);
        return true;
    }
    if (failedLanguage_.isEmpty()) return false;
    failedLanguage_.clear();
    return true;
}

// A file on disk is preferred over a built-in resource of the same entry. Empty bytes with no
// error mean an empty source that was read successfully.
QByteArray LingoEngine::sourceBytes(int position, QString* error) const {
    const QString source = fileNames_.value(position);
    QByteArray bytes;
    if (QFileInfo(source).isFile()) {
        if (!readSourceBytes(source, bytes, error)) return {};
        return bytes;
    }
    if (langResources_.contains(source)) {
        QFile res(resourcePath(source));
        if (res.open(QIODevice::ReadOnly) && res.size() <= MaxLanguageFileBytes) return res.readAll();
        if (error) *error = QStringLiteral("the built-in language cannot be opened");
        return {};
    }
    if (error) *error = QStringLiteral("the file is gone");
    return {};
}

// origin is empty for the language asked for and holds its name while superior languages are read.
// readChain_ holds the names being read, so a chain that returns to one of them stops there.
bool LingoEngine::loadLanguage(const QString& name, bool forEditor, const QString& origin,
                               bool markObsolete) {
    const int p = indexOfNoCase(languages_, name);
    if (p < 0) return false;
    if (indexOfNoCase(readChain_, name) >= 0) {
        // A superior chain that comes back: what is read so far stays.
        logLine(QStringLiteral(
                    "LINGO: the superior languages of \"%1\" lead back to \"%2\"; the chain ends there")
                    .arg(readChain_.first(), name));
        return false;
    }
    // The design language has no file: reading it means empty stores, so the design texts show.
    if (p == 0) {
        dataStruct_.clear();
        dataLexicon_.clear();
        return true;
    }
    QString error;
    const QByteArray bytes = sourceBytes(p, &error);
    bool ok = false;
    readChain_.append(name);
    // Reading goes on for an empty source that gave no error; only a failed fetch skips it.
    if (!bytes.isEmpty() || error.isEmpty()) {
        ReadOptions options;
        options.signatureLine = QLatin1Char('[') + langFileSignature_ + QLatin1Char(']');
        options.forEditor = forEditor;
        options.markObsolete = markObsolete;
        options.isRegistered = [this](const QString& owner, const QString& component) {
            return clients_.isRegistered(owner, component);
        };
        // The superior named in the file is used if known, else the default language. If neither
        // is known, or the result is the language first asked for, the design language is used
        // instead. Example: file A names an unknown X and the default is A, so the design language
        // is read.
        options.loadSuperior = [&](const QString& field) {
            // The language asked for: a default language without a superior of
            // its own is no loop, a file that names it is one.
            const QString& requested = origin.isEmpty() ? name : origin;
            QString s = field;
            if (s.isEmpty() || indexOfNoCase(languages_, s) < 0) s = defaultLanguage_;
            if (s.isEmpty() || indexOfNoCase(languages_, s) < 0 ||
                s.compare(requested, Qt::CaseInsensitive) == 0) {
                if (field.compare(requested, Qt::CaseInsensitive) == 0)
                    logLine(QStringLiteral("LINGO: the superior languages of \"%1\" lead back to \"%2\"; "
                                           "the chain ends there")
                                .arg(requested, field));
                s = designLanguageName_;
            }
            if (origin.isEmpty()) {
                loadLanguage(s, false, name, markObsolete);
                // For the editor, what the superior chain loaded becomes the reference copy. The
                // stores are then emptied for the edited language's own entries.
                if (forEditor) {
                    editorSuperior_ = s;
                    makeReferenceCopy();
                }
            } else {
                loadLanguage(s, false, origin, markObsolete);
            }
        };
        ok = readLanguage(splitLines(decodeLanguageText(bytes)), name, options, dataStruct_, dataLexicon_,
                          forEditor ? &flagStream_ : nullptr, &error);
    }
    readChain_.removeLast();
    if (!ok)
        logLine(
            QStringLiteral("LINGO: language \"%1\" not read from \"%2\": %3").arg(name, fileNames_[p], error));
    // The flag bytes are kept only when the editor reads, so it can show and save them again.
    if (!forEditor) flagStream_.clear();
    return ok;
}

// Builds the reference texts from every registered client. Window lines take the loaded text and
// change flags without Obsolete, or keep the design text. Each defined lexicon item takes the
// loaded text or its design text. Item numbers stop at 65535 so they fit the 16-bit index. The
// data stores are emptied at the end.
void LingoEngine::makeReferenceCopy() {
    refStruct_.clear();
    refLexicon_.clear();
    for (QObject* o : clients_.components()) {
        if (auto* client = qobject_cast<WindowTranslator*>(o)) {
            for (int i = 0; i < client->designStruct.count(); ++i) {
                StructLine line = client->designStruct.getLine(i);
                const int r = dataStruct_.findLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
                if (r >= 0) {
                    const StructLine loaded = dataStruct_.getLine(r);
                    line.Changeable = loaded.Changeable & ~StructLine::Obsolete;
                    if (!loaded.Text.isEmpty()) line.Text = loaded.Text;
                }
                refStruct_.addLine(line);
            }
        } else if (auto* lexicon = qobject_cast<Lexicon*>(o)) {
            const QString key = lexicon->key();
            refLexicon_.newLexicon(key);
            for (int n = 0; n <= lexicon->maxItemIndex() && n <= 65535; ++n) {
                if (!lexicon->isDefined(n)) continue;
                const QString loaded = dataLexicon_.readItem(key, n);
                refLexicon_.writeItem(key, static_cast<uint16_t>(n),
                                      loaded.isEmpty() ? lexicon->designText(n) : loaded);
            }
        }
    }
    dataStruct_.clear();
    dataLexicon_.clear();
}

bool LingoEngine::saveEditedLanguage(const QString& name, const QString& superior, const QString& fileName) {
    if (!saveLanguageFile(name, superior, fileName)) return false;
    logLine(QStringLiteral("LINGO: language %1 saved to \"%2\"").arg(name, fileName));
    return true;
}

bool LingoEngine::canWriteLanguageFile(const QString& path) const {
    if (path.isEmpty()) return false;
    const QFileInfo file(path);
    QString reason;
    if (!QFileInfo(file.absolutePath()).isDir()) {
        // The folder is made at Save: its nearest existing parent must take it.
        QString up = file.absolutePath();
        // Climbs to the nearest existing ancestor; the test parent == up stops the climb at the
        // root.
        while (!QFileInfo(up).exists()) {
            const QString parent = QFileInfo(up).path();
            if (parent == up) break;
            up = parent;
        }
        if (QFileInfo(up).isDir() && QFileInfo(up).isWritable()) return true;
        reason = QStringLiteral("%1 cannot be made").arg(file.absolutePath());
    } else {
        // The same way as a save: a new file beside the old one, dropped again.
        QSaveFile probe(path);
        probe.setDirectWriteFallback(false);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.cancelWriting();
            return true;
        }
        reason = probe.errorString();
    }
    logLine(QStringLiteral("LINGO: language file \"%1\" cannot be written: %2").arg(path, reason));
    return false;
}

bool LingoEngine::saveLanguageFile(const QString& name, const QString& superior, const QString& fileName) {
    // checkLangDir shows its own message, so a failure there returns without a second one.
    if (!checkLangDir() || name.isEmpty() || fileName.isEmpty()) return false;
    const QByteArray bytes = writeLanguage(langFileSignature_, name, superior, dataStruct_, dataLexicon_,
                                           flagStream_, langFileEncoding);
    QString error;
    if (!writeFileReplacing(fileName, bytes, &error)) {
        logLine(QStringLiteral("LINGO: language file \"%1\" not saved: %2").arg(fileName, error));
        showError(builtInLexicon_->getItem(BuiltInItem::SaveFailed));
        return false;
    }
    return true;
}

// Tries the current language, then the default, then the design name, and takes the first one
// recognised. Only the current one sets isInternalLanguage_. Example: current "Deutsch" and
// default "Czech" give the Czech table, while isInternalLanguage_ stays false.
void LingoEngine::selectBuiltInTexts() {
    char which = builtInLanguageOf(currentLanguage_);
    isInternalLanguage_ = which != 0;
    if (!which && defaultLanguage_ != currentLanguage_) which = builtInLanguageOf(defaultLanguage_);
    if (!which && designLanguageName_ != currentLanguage_) which = builtInLanguageOf(designLanguageName_);
    const char* const* table = which == 'C' ? CzechTexts : which == 'S' ? SlovakTexts : EnglishTexts;
    for (int i = 0; i < BuiltInTextCount; ++i)
        builtInLexicon_->defineItem(static_cast<uint16_t>(i), QString::fromUtf8(table[i]));
}

// The path in the language folder where a built-in language would be written, or empty when the
// entry is not a resource or there is no folder. The extension is appended when the resource name
// lacks it or has none.
QString LingoEngine::resourceFileName(int position) const {
    if (langResources_.isEmpty() || langDir_.isEmpty() || position < 1 || position >= fileNames_.size())
        return {};
    const QString resource = fileNames_[position];
    if (!langResources_.contains(resource)) return {};
    QString base = langDir_ + resource;
    const QString ext = QFileInfo(resource).suffix();
    if ((QLatin1Char('.') + ext).compare(langFileExtension_, Qt::CaseInsensitive) != 0 || ext.isEmpty())
        base += langFileExtension_;
    // CZ -> CZ.lng, then CZ2.lng, CZ22.lng ... while the name is taken.
    const QString extension = langFileExtension_;
    QString path = base;
    while (QFileInfo::exists(path))
        path = path.left(path.size() - extension.size()) + QLatin1Char('2') + extension;
    return path;
}

// Copies the resource's bytes to a new file and points the entry at it, so later reads and saves
// use the file instead of the resource.
bool LingoEngine::extractResourceLanguage(int position) {
    if (langResources_.isEmpty() || position < 1 || position >= fileNames_.size()) return false;
    const QString resource = fileNames_[position];
    if (!langResources_.contains(resource) || !checkLangDir()) return false;
    const QString path = resourceFileName(position);
    if (path.isEmpty()) return false;
    QFile res(resourcePath(resource));
    if (!res.open(QIODevice::ReadOnly)) return false;
    QString error;
    if (!writeFileReplacing(path, res.readAll(), &error)) {
        logLine(QStringLiteral("LINGO: built-in language \"%1\" not written to \"%2\": %3")
                    .arg(resource, path, error));
        return false;
    }
    fileNames_[position] = path;
    return true;
}

// Runs once. If no language was picked yet and the default differs from the design language, the
// default is switched to; otherwise the lists are only rescanned.
void LingoEngine::firstActivation() {
    if (isInitialized_) return;
    if (firstTranslated_ || defaultLanguage_ == designLanguageName_)
        rescanLanguages();
    else
        translate(defaultLanguage_);
    isInitialized_ = true;
}

} // namespace lingo
