#include "lingo/LingoEngine.h"

#include "lingo/Lexicon.h"
#include "lingo/WindowTranslator.h"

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

bool containsAny(const QString& name, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (name.contains(QString::fromUtf8(p))) return true;
    return false;
}

bool equalsAny(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QString::fromUtf8(n)) return true;
    return false;
}

int indexOfNoCase(const QStringList& list, const QString& name) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace

char LingoEngine::BuiltInLanguageOf(const QString& name) {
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
    builtInLexicon_ = new BuiltInLexicon(this);
    builtInLexicon_->SetLingoEngine(this);
    languages_ = {designLanguageName_};
    fileNames_ = {designLanguageName_};
    recomputeLangDir();
    isFullyCreated_ = true;
    SelectBuiltInTexts();
    RescanLanguages();
}

void LingoEngine::logLine(const QString& line) const {
    if (Log) Log(line);
}

void LingoEngine::showError(const QString& text) const {
    if (ShowError)
        ShowError(text);
    else
        QMessageBox::critical(nullptr, QString(), text, QMessageBox::Ok);
}

void LingoEngine::SetDesignLanguageName(const QString& name) {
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
    if (currentLanguage_ == old) currentLanguage_ = value;
    if (defaultLanguage_ == old) defaultLanguage_ = value;
    if (old != value) {
        SelectBuiltInTexts();
        RescanLanguages();
    }
}

void LingoEngine::SetDefaultLanguage(const QString& name) {
    if (defaultLanguage_ == name) return;
    defaultLanguage_ = name;
    SelectBuiltInTexts();
}

void LingoEngine::SetBaseDirectory(const QString& folder) {
    baseDirectory_ = folder;
    recomputeLangDir();
    RescanLanguages();
}

void LingoEngine::SetLangSubdirectory(const QString& subdirectory) {
    const QString value = subdirectory.trimmed();
    const bool changed = value != langSubdirectory_;
    langSubdirectory_ = value;
    recomputeLangDir();
    if (changed) RescanLanguages();
}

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

void LingoEngine::SetLangFileExtension(const QString& extension) {
    QString value = extension;
    if (!value.startsWith(QLatin1Char('.'))) value.prepend(QLatin1Char('.'));
    if (value == langFileExtension_) return;
    langFileExtension_ = value;
    RescanLanguages();
}

void LingoEngine::SetLangFileSignature(const QString& signature) {
    if (signature == langFileSignature_) return;
    langFileSignature_ = signature;
    RescanLanguages();
}

void LingoEngine::SetLangCreatorVisible(bool on) {
    if (on == langCreatorVisible_) return;
    langCreatorVisible_ = on;
    RebuildLanguageLists();
}

void LingoEngine::SetLangEditorVisible(bool on) {
    if (on == langEditorVisible_) return;
    langEditorVisible_ = on;
    RebuildLanguageLists();
}

void LingoEngine::SetLangMenuFlags(bool on) {
    if (on == langMenuFlags_) return;
    langMenuFlags_ = on;
}

QImage LingoEngine::FlagPicture(const QImage& picture) {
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

void LingoEngine::SetDesignLangFlag(const QImage& picture) {
    designLangFlag_ = FlagPicture(picture);
    RescanLanguages();
}

void LingoEngine::SetLangResources(const QStringList& names) {
    langResources_ = names;
    RescanLanguages();
}

bool LingoEngine::CheckLangDir() {
    // A folder that exists but cannot be written fails too: nothing could be saved in it.
    if (!langDir_.isEmpty() && (QFileInfo(langDir_).isDir() || QDir().mkpath(langDir_)) &&
        QFileInfo(langDir_).isWritable())
        return true;
    logLine(QStringLiteral("LINGO: the language folder \"%1\" cannot be made or written").arg(langDir_));
    // A folder that is there but read-only is no wrong path: the user is told what to mend.
    const bool readOnly = !langDir_.isEmpty() && QFileInfo(langDir_).isDir();
    showError(builtInLexicon_->GetItem(readOnly ? BuiltInItem::CannotWrite : BuiltInItem::WrongPath));
    return false;
}

void LingoEngine::RescanLanguages() {
    if (!isFullyCreated_) return;
    languages_ = {designLanguageName_};
    fileNames_ = {designLanguageName_};
    flags_.ClearFlags();
    flags_.AddFlag(designLangFlag_);
    const QString signatureLine = QLatin1Char('[') + langFileSignature_ + QLatin1Char(']');
    for (int i = 0; i < langResources_.size();) {
        QFile res(ResourcePath(langResources_[i]));
        if (!res.open(QIODevice::ReadOnly) || res.size() > MaxLanguageFileBytes) {
            logLine(QStringLiteral("LINGO: built-in language \"%1\" not found").arg(langResources_[i]));
            langResources_.removeAt(i);
            continue;
        }
        const QByteArray bytes = res.readAll();
        addScanned(ReadFileHeader(bytes, signatureLine, &flagStream_), langResources_[i]);
        ++i;
    }
    if (!langDir_.isEmpty()) {
        const QDir dir(langDir_);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& f : entries) {
            if (QLatin1Char('.') + f.suffix().toLower() != langFileExtension_.toLower() ||
                f.fileName().size() <= langFileExtension_.size())
                continue;
            QByteArray bytes;
            QString error;
            if (!ReadSourceBytes(f.absoluteFilePath(), bytes, &error)) {
                logLine(QStringLiteral("LINGO: language file \"%1\" skipped: %2")
                            .arg(f.absoluteFilePath(), error));
                continue;
            }
            addScanned(ReadFileHeader(bytes, signatureLine, &flagStream_), f.absoluteFilePath());
        }
    }
    flagStream_.clear();
    RebuildLanguageLists();
}

void LingoEngine::addScanned(const QString& name, const QString& source) {
    if (name.isEmpty()) return;
    QImage flag;
    if (!flagStream_.isEmpty()) flag = QImage::fromData(flagStream_);
    const int p = indexOfNoCase(languages_, name);
    if (p <= 0) {
        languages_.append(name);
        fileNames_.append(source);
        flags_.Truncate(static_cast<int>(languages_.size()) - 1);
        flags_.AddFlag(flag);
        return;
    }
    // A language file in the folder takes the place of a built-in language of
    // the same name, so that the manager's corrections count.
    if (!QFileInfo(fileNames_[p]).isFile() && langEditorVisible_ && langResources_.contains(fileNames_[p])) {
        fileNames_[p] = source;
        flags_.RewriteFlag(p, flag);
    }
}

void LingoEngine::RebuildLanguageLists() {
    if (!isFullyCreated_) return;
    menuList_ = languages_;
    flags_.Truncate(static_cast<int>(languages_.size()));
    while (flags_.MaxAddress() + 1 < languages_.size())
        flags_.AddFlag(QImage());
    if (langCreatorVisible_) {
        menuList_.append(builtInLexicon_->GetItem(BuiltInItem::Add));
        flags_.AddFlag(MenuIcon(0));
    }
    if (langEditorVisible_ && languages_.size() >= 2) {
        menuList_.append(builtInLexicon_->GetItem(BuiltInItem::Edit));
        flags_.AddFlag(MenuIcon(1));
    }
    clients_.ChangeLangLists(menuList_, currentLanguage_, flags_);
}

QString LingoEngine::Translate(const QString& langName) {
    bool cont = true;
    if (OnChangeLangQuery) OnChangeLangQuery(this, cont);
    if (!cont) {
        RebuildLanguageLists();
        return currentLanguage_;
    }
    QString name = langName;
    const bool creating = name == builtInLexicon_->GetItem(BuiltInItem::Add);
    const bool editing =
        !creating && name == builtInLexicon_->GetItem(BuiltInItem::Edit) && languages_.size() >= 2;
    if (creating || editing) {
        if (OnBeforeEdit) OnBeforeEdit(this);
        // The manager reads other languages into the stores; the windows'
        // lexicon texts stay those of the current language meanwhile.
        shownLexicon_ = std::move(dataLexicon_);
        dataLexicon_.Clear();
        managerRunning_ = true;
        QString made;
        emit managerRequested(creating, &made);
        managerRunning_ = false;
        dataLexicon_ = std::move(shownLexicon_);
        shownLexicon_.Clear();
        RescanLanguages();
        if (OnAfterEdit) OnAfterEdit(this);
        // Whatever the manager left in the stores, the screen shows a saved
        // language afterwards: the new one, or the current one read again.
        name = made.isEmpty() ? currentLanguage_ : made;
    }
    const int p = indexOfNoCase(languages_, name);
    if (p < 0) {
        RebuildLanguageLists();
        return currentLanguage_;
    }
    firstTranslated_ = true;
    if (LoadLanguage(name, false, QString(), false)) {
        currentLanguage_ = name;
        failedLanguage_.clear();
        logLine(QStringLiteral("LINGO: language %1").arg(name));
    } else {
        // The design texts come on screen; the configuration keeps the language asked for.
        dataStruct_.Clear();
        dataLexicon_.Clear();
        failedLanguage_ = name;
        currentLanguage_ = designLanguageName_;
    }
    clients_.CallClientProcs();
    if (OnChangeLanguage) OnChangeLanguage(this);
    SelectBuiltInTexts();
    RebuildLanguageLists();
    return currentLanguage_;
}

bool LingoEngine::PickLanguage(const QString& langName) {
    if (langName != currentLanguage_) {
        Translate(langName);
        return true;
    }
    if (failedLanguage_.isEmpty()) return false;
    failedLanguage_.clear();
    return true;
}

QByteArray LingoEngine::sourceBytes(int position, QString* error) const {
    const QString source = fileNames_.value(position);
    QByteArray bytes;
    if (QFileInfo(source).isFile()) {
        if (!ReadSourceBytes(source, bytes, error)) return {};
        return bytes;
    }
    if (langResources_.contains(source)) {
        QFile res(ResourcePath(source));
        if (res.open(QIODevice::ReadOnly) && res.size() <= MaxLanguageFileBytes) return res.readAll();
        if (error) *error = QStringLiteral("the built-in language cannot be opened");
        return {};
    }
    if (error) *error = QStringLiteral("the file is gone");
    return {};
}

bool LingoEngine::LoadLanguage(const QString& name, bool forEditor, const QString& origin,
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
    if (p == 0) {
        dataStruct_.Clear();
        dataLexicon_.Clear();
        return true;
    }
    QString error;
    const QByteArray bytes = sourceBytes(p, &error);
    bool ok = false;
    readChain_.append(name);
    if (!bytes.isEmpty() || error.isEmpty()) {
        ReadOptions options;
        options.signatureLine = QLatin1Char('[') + langFileSignature_ + QLatin1Char(']');
        options.forEditor = forEditor;
        options.markObsolete = markObsolete;
        options.isRegistered = [this](const QString& owner, const QString& component) {
            return clients_.IsRegistered(owner, component);
        };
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
                LoadLanguage(s, false, name, markObsolete);
                if (forEditor) {
                    editorSuperior_ = s;
                    MakeReferenceCopy();
                }
            } else {
                LoadLanguage(s, false, origin, markObsolete);
            }
        };
        ok = ReadLanguage(SplitLines(DecodeLanguageText(bytes)), name, options,
                                 dataStruct_, dataLexicon_, forEditor ? &flagStream_ : nullptr, &error);
    }
    readChain_.removeLast();
    if (!ok)
        logLine(
            QStringLiteral("LINGO: language \"%1\" not read from \"%2\": %3").arg(name, fileNames_[p], error));
    if (!forEditor) flagStream_.clear();
    return ok;
}

void LingoEngine::MakeReferenceCopy() {
    refStruct_.Clear();
    refLexicon_.Clear();
    for (QObject* o : clients_.Components()) {
        if (auto* client = qobject_cast<WindowTranslator*>(o)) {
            for (int i = 0; i < client->DesignStruct.Count(); ++i) {
                StructLine line = client->DesignStruct.GetLine(i);
                const int r = dataStruct_.FindLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
                if (r >= 0) {
                    const StructLine loaded = dataStruct_.GetLine(r);
                    line.Changeable = loaded.Changeable & ~StructLine::Obsolete;
                    if (!loaded.Text.isEmpty()) line.Text = loaded.Text;
                }
                refStruct_.AddLine(line);
            }
        } else if (auto* lexicon = qobject_cast<Lexicon*>(o)) {
            const QString key = lexicon->Key();
            refLexicon_.NewLexicon(key);
            for (int n = 0; n <= lexicon->MaxItemIndex() && n <= 65535; ++n) {
                if (!lexicon->IsDefined(n)) continue;
                const QString loaded = dataLexicon_.ReadItem(key, n);
                refLexicon_.WriteItem(key, static_cast<uint16_t>(n),
                                     loaded.isEmpty() ? lexicon->DesignText(n) : loaded);
            }
        }
    }
    dataStruct_.Clear();
    dataLexicon_.Clear();
}

bool LingoEngine::SaveEditedLanguage(const QString& name, const QString& superior, const QString& fileName) {
    if (!SaveLanguageFile(name, superior, fileName)) return false;
    logLine(QStringLiteral("LINGO: language %1 saved to \"%2\"").arg(name, fileName));
    return true;
}

bool LingoEngine::CanWriteLanguageFile(const QString& path) const {
    if (path.isEmpty()) return false;
    const QFileInfo file(path);
    QString reason;
    if (!QFileInfo(file.absolutePath()).isDir()) {
        // The folder is made at Save: its nearest existing parent must take it.
        QString up = file.absolutePath();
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

bool LingoEngine::SaveLanguageFile(const QString& name, const QString& superior, const QString& fileName) {
    if (!CheckLangDir() || name.isEmpty() || fileName.isEmpty()) return false;
    const QByteArray bytes = WriteLanguage(langFileSignature_, name, superior, dataStruct_, dataLexicon_,
                                                  flagStream_, LangFileEncoding);
    QString error;
    if (!WriteFileReplacing(fileName, bytes, &error)) {
        logLine(QStringLiteral("LINGO: language file \"%1\" not saved: %2").arg(fileName, error));
        showError(builtInLexicon_->GetItem(BuiltInItem::SaveFailed));
        return false;
    }
    return true;
}

void LingoEngine::SelectBuiltInTexts() {
    char which = BuiltInLanguageOf(currentLanguage_);
    isInternalLanguage_ = which != 0;
    if (!which && defaultLanguage_ != currentLanguage_) which = BuiltInLanguageOf(defaultLanguage_);
    if (!which && designLanguageName_ != currentLanguage_) which = BuiltInLanguageOf(designLanguageName_);
    const char* const* table = which == 'C' ? CzechTexts : which == 'S' ? SlovakTexts : EnglishTexts;
    for (int i = 0; i < BuiltInTextCount; ++i)
        builtInLexicon_->DefineItem(static_cast<uint16_t>(i), QString::fromUtf8(table[i]));
}

QString LingoEngine::ResourceFileName(int position) const {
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

bool LingoEngine::ExtractResourceLanguage(int position) {
    if (langResources_.isEmpty() || position < 1 || position >= fileNames_.size()) return false;
    const QString resource = fileNames_[position];
    if (!langResources_.contains(resource) || !CheckLangDir()) return false;
    const QString path = ResourceFileName(position);
    if (path.isEmpty()) return false;
    QFile res(ResourcePath(resource));
    if (!res.open(QIODevice::ReadOnly)) return false;
    QString error;
    if (!WriteFileReplacing(path, res.readAll(), &error)) {
        logLine(QStringLiteral("LINGO: built-in language \"%1\" not written to \"%2\": %3")
                    .arg(resource, path, error));
        return false;
    }
    fileNames_[position] = path;
    return true;
}

void LingoEngine::FirstActivation() {
    if (isInitialized_) return;
    if (firstTranslated_ || defaultLanguage_ == designLanguageName_)
        RescanLanguages();
    else
        Translate(defaultLanguage_);
    isInitialized_ = true;
}

} // namespace lingo
