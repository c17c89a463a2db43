// The language manager run by a real engine, as the choosers run it: a small
// window and a lexicon registered with the engine, language files in a
// temporary folder, the manager's own window driven through the calls its
// controls make. What is checked is what the desk keeps: the bytes of the
// file written, what the screen shows afterwards, and that nothing a user
// types or picks can break a language file or lose the old one.
#include "lingo/ui/LanguageManager.h"
#include "lingo/LingoEngine.h"
#include "lingo/WindowTranslator.h"
#include "lingo/lexicons/DesignedLexicon.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace lingo;

// Tests for the language manager that open it through the engine's chooser entries and drive its
// window by calling the same slots its controls call. The fixture builds an engine with one window
// of three controls and one designed lexicon, and replaces the manager's message, question, file
// and picture hooks with lambdas that record what they are given. `run()` queues the test's work
// on a zero timer, then translates to a chooser entry; the work runs inside the modal window's
// event loop, and a window left open is rejected so `translate()` can return. Each test then
// checks the bytes on disk, the engine's current language and the texts on screen. The two
// `PrintTo` overloads let GoogleTest print `QString` values and each `QStringList` entry on its
// own line.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
// One entry per indented line, so that a failed comparison of file lines shows the file line by
// line.
void PrintTo(const QStringList& list, std::ostream* os) {
    for (const QString& s : list)
        *os << "\n    " << s.toStdString();
}

namespace {

using Marker = LanguageManager::Marker;
// The two chooser entries in the design language; passing either to `translate()` opens the
// manager, for a new language or for editing one.
const QString kAdd = QStringLiteral("> Add <");
const QString kEdit = QStringLiteral("> Edit <");
// The group the manager lists for the lexicon: its owner's object name and its own, joined by a
// dot, as set in `SetUp()`.
const QString kLexicon = QStringLiteral("DataModule1.DesignedLexicon1");

// Literals with non-ASCII letters are read as UTF-8, so that they compare equal to the engine's
// texts.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Builds the expected lines of a written file from UTF-8 literals.
QStringList lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* l : list)
        out << u8(l);
    return out;
}

// A picture of one colour, used as a flag; its size lets a test check how the import scales it.
QImage picture(int width, int height, QColor colour) {
    QImage p(width, height, QImage::Format_RGB32);
    p.fill(colour);
    return p;
}

// Told once when editing starts in a folder that cannot be written, and again at each Save that
// fails for that reason.
const QString kCannotWrite = QStringLiteral(
    "The language file cannot be written: the language folder or the file is read-only. Your changes can be "
    "saved once it can be written.");

// A folder that cannot be written, not even by root: a read-only bind mount
// of it, seen only by this thread (a mount namespace of its own).
class ReadOnlyFolder {
public:
    // Each step that fails records its call and its `errno` text in `error_` and stops. The mounts
    // run in a fixed order. Root propagation is made private first, so that the later mounts stay
    // inside this namespace. Then the folder is bind-mounted onto itself. Only that bind can then
    // be remounted read-only. `mounted_` is set before the read-only step, so that a bind whose
    // remount fails is still detached.
    explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path)) {
        if (::unshare(CLONE_NEWNS) != 0) {
            error_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error_ = std::string("remount read-only: ") + std::strerror(errno);
    }
    // The bind is detached even if the test returned early, so the temporary folder can be
    // removed.
    ~ReadOnlyFolder() { Lift(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Empty only when every mount step succeeded; the test that uses this class skips itself
    // otherwise.
    const std::string& Error() const { return error_; }
    // The folder can be written again.
    void Lift() {
        // A lazy detach succeeds even while the folder is in use; the writable folder beneath is
        // seen again. A second call, from the destructor after a test's own call, does nothing.
        if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
        mounted_ = false;
    }

private:
    // The path in the file system's encoding, as the mount calls need it.
    QByteArray path_;
    bool mounted_ = false;
    std::string error_;
};

// Owns one engine, one window, one data module and a temporary folder for each test. It also
// collects every log line, every message and every question, so a test can compare them after a
// run.
class ManagerTest : public ::testing::Test {
protected:
    // The language settings and the window's client are set before `firstActivation()`, which runs
    // last. The hooks are replaced before any test opens the manager, so that no real dialog
    // blocks.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        engine = std::make_unique<LingoEngine>();
        engine->setObjectName("LingoEngine1");
        // `logged` holds every engine log line. `told` collects both the engine's error texts and
        // the manager's messages, so one list shows everything the user was told.
        QObject::connect(engine.get(), &LingoEngine::logged, [this](const QString& line) { logged << line; });
        QObject::connect(engine.get(), &LingoEngine::errorOccurred,
                         [this](const QString& text) { told << text; });
        engine->setDesignLanguageName("EN");
        engine->setDefaultLanguage("EN");
        engine->setLangFileSignature("YOX_");
        engine->setBaseDirectory(dir.path());
        engine->setLangSubdirectory("LANGS");

        window = std::make_unique<QWidget>();
        window->setObjectName("Form1");
        window->setWindowTitle("Door phones");
        // The label, button and list are children of `window`, which deletes them; the raw
        // pointers stay valid only while `window` lives.
        label = new QLabel("Name", window.get());
        label->setObjectName("Label1");
        ok = new QPushButton("OK", window.get());
        ok->setObjectName("OkButton");
        ok->setToolTip("Save and close");
        events = new QListWidget(window.get());
        events->setObjectName("Events");
        events->addItems({"Ring", "Door open"});
        // The window's client registers it with the engine, so it is listed as group Form1 and is
        // translated on each language change.
        client = new WindowTranslator(window.get(), engine.get());

        module = std::make_unique<QObject>();
        module->setObjectName("DataModule1");
        // The lexicon's two items are the design-language texts; the manager lists them as Item[0]
        // and Item[1] of the group `kLexicon`.
        lexicon = new DesignedLexicon(module.get());
        lexicon->setObjectName("DesignedLexicon1");
        lexicon->setItems({"Log send successful", "P2P Mode"});
        lexicon->setLingoEngine(engine.get());

        LanguageManager::serve(engine.get());
        manager = LanguageManager::of(engine.get());
        // `Tell` records the message; the icon is not checked.
        manager->Tell = [this](const QString& text, QMessageBox::Icon) { told << text; };
        // Records each question and answers with `answer`. True stands for Yes: close without
        // saving.
        manager->Ask = [this](const QString& question) {
            asked << question;
            return answer;
        };
        // Records the folder plus the suggested name in `offered`. It returns `chosenFile` when a
        // test set one, and the offered path otherwise, as if the user accepted it. For example,
        // `langDir()` and "Neu.lng" give `langDir() + "Neu.lng"`.
        manager->ChooseLanguageFile = [this](const QString& folder, const QString& suggested) {
            offered = folder + suggested;
            return chosenFile.isEmpty() ? offered : chosenFile;
        };
        // Returns `picturePath`; a test sets it just before each `importFlag()` call.
        manager->ChoosePicture = [this] { return picturePath; };
        engine->firstActivation();
    }

    // Ends with a slash, so that file names are appended directly.
    QString langDir() const { return dir.path() + "/LANGS/"; }
    // A language of one translated text, on screen: what a failed or
    // cancelled run must leave as it was.
    void onScreenGerman() {
        // One translated caption, written as UTF-16 and rescanned so the engine lists Deutsch. It
        // is then translated, so the label shows "Bezeichnung".
        ComponentStructure d;
        d.addLine({"Label1", "Form1", "Bezeichnung", lingo::pnCaption, "", StructLine::Translated});
        write("deutsch.lng",
              lingo::writeLanguage("YOX_", "Deutsch", "EN", d, {}, {}, LanguageFileEncoding::Unicode));
        engine->rescanLanguages();
        engine->translate("Deutsch");
    }
    void write(const QString& file, const QByteArray& bytes) {
        // Creates the language folder when needed. A failed open ends only this helper, through
        // the `ASSERT`.
        QDir().mkpath(langDir());
        QFile f(langDir() + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray read(const QString& file) const {
        QFile f(langDir() + file);
        // A missing file reads as empty, so a comparison with the old bytes fails rather than
        // stops the test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A file as the console writes it: UTF-16LE with its mark, CR LF lines.
    QStringList fileLines(const QString& file) const {
        const QByteArray bytes = read(file);
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << file.toStdString() << " is UTF-16LE with its mark";
        // A file that ends with CR LF splits into one empty last entry; for example "a\r\nb\r\n"
        // gives "a", "b", "". That entry is removed and checked to be empty.
        QStringList out = lingo::decodeLanguageText(bytes).split(QStringLiteral("\r\n"));
        EXPECT_EQ(out.takeLast(), QString()) << "the last line ends with CR LF too";
        return out;
    }

    // Runs the manager as a chooser does; work() acts inside the modal
    // window. A window work() left open is closed without saving.
    QString run(const QString& entry, const std::function<void(LanguageManager&)>& work) {
        // The timer fires only once the modal window's event loop runs inside `translate()`.
        // Closing a window that is still open lets `translate()` return, and `done(Rejected)` does
        // not save.
        QTimer::singleShot(0, manager, [this, work] {
            work(*manager);
            if (manager->isVisible()) manager->done(QDialog::Rejected);
        });
        // Returns what `translate()` returns: the name of the language after the run, which the
        // creating test compares with the one saved.
        return engine->translate(entry);
    }

    // What the controls do when the user picks or types.
    static void pick(LanguageManager& m, const QString& language) {
        // The index is set and `startLanguage()` is called directly, as the combo's signal would.
        // A missing language ends only this helper, with a failure.
        const int i = m.LangCombo->findText(language);
        ASSERT_GE(i, 0) << language.toStdString();
        m.LangCombo->setCurrentIndex(i);
        m.startLanguage(i);
    }
    static void name(LanguageManager& m, const QString& text) {
        // Types into the editable combo and calls the slot of the add button.
        m.LangCombo->setEditText(text);
        m.addLanguage();
    }
    static void group(LanguageManager& m, const QString& name) {
        const int i = m.GroupCombo->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        m.selectGroup(i);
    }
    static void object(LanguageManager& m, const QString& name) {
        const int i = m.ObjectCombo->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        m.selectObject(i);
    }
    static int row(LanguageManager& m, const QString& path) {
        // Searches column 0 for the property path shown; -1 records a failure, and the callers
        // then do nothing with that row.
        for (int r = 0; r < m.LangListEditor->rowCount(); ++r)
            if (m.LangListEditor->item(r, 0)->text() == path) return r;
        ADD_FAILURE() << "no row " << path.toStdString();
        return -1;
    }
    static void type(LanguageManager& m, const QString& path, const QString& text) {
        const int r = row(m, path);
        // Changing column 1 is the edit itself: the manager updates the row's marker from it, as
        // the tests check right after.
        if (r >= 0) m.LangListEditor->item(r, 1)->setText(text);
    }
    static Marker marker(LanguageManager& m, const QString& path) {
        const int r = row(m, path);
        // A missing row reads as None, after `row()` has recorded the failure.
        return r >= 0 ? m.rowMarker(r) : Marker::None;
    }

    // Declared first and so destroyed last, after the engine and the windows; its folder and every
    // file in it are removed then.
    QTemporaryDir dir;
    std::unique_ptr<LingoEngine> engine;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QObject> module;
    QLabel* label = nullptr;
    QPushButton* ok = nullptr;
    QListWidget* events = nullptr;
    WindowTranslator* client = nullptr;
    DesignedLexicon* lexicon = nullptr;
    LanguageManager* manager = nullptr;
    QStringList logged, told, asked;
    // Yes, unless a test sets No for one question.
    bool answer = true;
    // `offered` holds the path last offered to the file hook; `chosenFile` and `picturePath` are
    // what the hooks return.
    QString offered, chosenFile, picturePath;
};

// ---- what the window shows ----

TEST(LanguageManagerPaths, TheLeftColumnNamesThePropertyAndItsItem) {
    // Each case gives a property code and an item address, and the path the left column must show.
    // A dotted address gives an index and a sub-part, for example "3.5" gives Panels[3].Text. A
    // comma-separated address nests the item indexes, and an empty address gives the bare property
    // name.
    const struct {
        uint16_t code;
        const char* address;
        const char* path;
    } cases[] = {
        {lingo::pnCaption, "", "Caption"},
        {lingo::code(pnItems), "3", "Items.Item[3]"},
        {lingo::code(pnPanels), "3.5", "Panels[3].Text"},
        {lingo::code(pnListColumns), "2.0", "Columns[2].Caption"},
        {lingo::code(pnTreeItems), "1,4", "Items[1].Item[4]"},
        {lingo::code(pnTreeItems), "1,4,2", "Items[1].Item[4][2]"},
        {lingo::code(pnButtons), "0.Caption:Sub", "Buttons[0].Caption.Sub"},
        {lingo::code(pnPDF_DocInfo), ".507", "DocInfo.Author"},
        {lingo::code(pnPDF_DocInfo), "1.600", "DocInfo[1].Unknown"},
        {lingo::pnHint, "", "Hint"},
    };
    // The address is printed with a failure, so the failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageManager::propertyPath(c.code, u8(c.address)), u8(c.path)) << c.address;
}

TEST_F(ManagerTest, TheWindowSpeaksTheCurrentBuiltInLanguageAndOffersTheRightLanguages) {
    // A file that holds only its name, in UTF-16, is enough for the language to be listed.
    write("sk.lng",
          lingo::writeLanguage("YOX_", u8("Slovenčina"), "EN", {}, {}, {}, LanguageFileEncoding::Unicode));
    engine->rescanLanguages();
    // The window's own texts follow the current language, so the checks below expect Slovak.
    ASSERT_EQ(engine->translate(u8("Slovenčina")), u8("Slovenčina"));
    QStringList creating, editing;
    // The choosers' entries speak the current language too.
    EXPECT_EQ(engine->menuList().mid(2), QStringList({u8("> Pridať jazyk <"), u8("> Opraviť jazyk <")}));
    // No language is started yet, so Save and the add button are hidden, the files panel is
    // disabled and the counter shows "-/-".
    run(u8("> Pridať jazyk <"), [&](LanguageManager& m) {
        EXPECT_EQ(m.windowTitle(), u8("Editor jazykov"));
        EXPECT_EQ(m.LLanguage->text(), u8("Vyberte referenčný jazyk:"));
        EXPECT_EQ(m.FinishBtn->text(), u8("Uložiť"));
        EXPECT_TRUE(m.FinishBtn->isHidden());
        EXPECT_TRUE(m.AddLangButton->isHidden());
        EXPECT_FALSE(m.LangFilesPanel->isEnabled());
        EXPECT_EQ(m.LItem->text(), "-/-");
        // Collects the reference choices offered for a new language.
        for (int i = 0; i < m.LangCombo->count(); ++i)
            creating << m.LangCombo->itemText(i);
    });
    // Editing: the one language there is (the design language is no file) starts at once.
    run(u8("> Opraviť jazyk <"), [&](LanguageManager& m) {
        for (int i = 0; i < m.LangCombo->count(); ++i)
            editing << m.LangCombo->itemText(i);
        // The combo is disabled once a language is started.
        EXPECT_FALSE(m.LangCombo->isEnabled()) << "started at once";
        EXPECT_EQ(m.LRefLang->text(), "EN");
        EXPECT_EQ(m.GroupCombo->itemText(0), "Form1");
        EXPECT_EQ(m.GroupCombo->itemText(1), kLexicon);
        EXPECT_EQ(m.GroupCombo->count(), 2) << "the built-in lexicon is offered only with translateLingo";
        EXPECT_EQ(m.ObjectCombo->itemText(0), "Events");
        // The first of the four objects of Form1.
        EXPECT_EQ(m.LItem->text(), "1 / 4");
    });
    // A new language may start from the design language or from any listed language. Only
    // languages with a file can be edited.
    EXPECT_EQ(creating, (QStringList{"EN", u8("Slovenčina")}));
    EXPECT_EQ(editing, (QStringList{u8("Slovenčina")}));
}

// ---- creating, editing, untranslating, saving ----

TEST_F(ManagerTest, TheFileWrittenHoldsOnlyWhatTheUserChangedOrUntranslated) {
    // The reference language of the second case: its own texts are the references.
    write("base.lng",
          lingo::writeLanguage(
              "YOX_", "Base", "",
              [] {
                  ComponentStructure d;
                  d.addLine({"Label1", "Form1", "Basis", lingo::pnCaption, "", StructLine::Translated});
                  return d;
              }(),
              [] {
                  LexiconData l;
                  l.newLexicon("DataModule1.DesignedLexicon1");
                  l.writeItem("DataModule1.DesignedLexicon1", 0, "Basis-Log");
                  return l;
              }(),
              {}, LanguageFileEncoding::UTF8));
    // The language edited in the third case: a row marked old that a window
    // uses again, and a row of a button no window has any more.
    write("deutsch.lng",
          lingo::writeLanguage(
              "YOX_", "Deutsch", "EN",
              [] {
                  ComponentStructure d;
                  d.addLine({"Label1", "Form1", "Bezeichnung", lingo::pnCaption, "", StructLine::Translated});
                  d.addLine({"OkButton", "Form1", "Jawohl", lingo::pnCaption, "",
                             StructLine::Translated | StructLine::Obsolete});
                  d.addLine({"GoneButton", "Form1", "Weg", lingo::pnCaption, "", StructLine::Translated});
                  return d;
              }(),
              [] {
                  LexiconData l;
                  l.newLexicon("DataModule1.DesignedLexicon1");
                  l.writeItem("DataModule1.DesignedLexicon1", 1, "P2P-Modus");
                  return l;
              }(),
              {}, LanguageFileEncoding::Unicode));
    engine->rescanLanguages();
    // A 40 x 20 picture, not square, so the flag check below shows the import fitting it into 16 x
    // 16.
    const QString flagFile = dir.path() + "/flag.png";
    ASSERT_TRUE(picture(40, 20, QColor(0, 0, 200)).save(flagFile));

    const struct {
        const char* label;
        QString entry, file, made;
        std::function<void(LanguageManager&)> work;
        QStringList expected;
    } cases[] = {
        {"create from the design language: two texts, a lexicon item, a flag", kAdd, "Neu.lng", "Neu",
         [&](LanguageManager& m) {
             // The prompt changes to ask for a name once the design language is picked as
             // reference.
             pick(m, "EN");
             EXPECT_EQ(m.LLanguage->text(), "New language name:");
             name(m, "Neu");
             // Adding asked the file hook, with the language folder and the name plus ".lng".
             EXPECT_EQ(offered, langDir() + "Neu.lng");
             EXPECT_EQ(m.LLanguage->text(), "Language:");
             EXPECT_EQ(m.LRefLang->text(), "EN");
             object(m, "Label1");
             EXPECT_EQ(marker(m, "Caption"), Marker::Untranslated);
             type(m, "Caption", "Bezeichnung");
             EXPECT_EQ(marker(m, "Caption"), Marker::Translated);
             object(m, "OkButton");
             type(m, "Hint", u8("Speichern und schließen"));
             group(m, kLexicon);
             type(m, "Item[1]", "P2P-Modus");
             // The reference text typed again stays untranslated.
             type(m, "Item[0]", "Log send successful");
             EXPECT_EQ(marker(m, "Item[0]"), Marker::Untranslated);
             picturePath = flagFile;
             m.importFlag();
             // Saving closes the window, so `run()` finds nothing left to reject.
             m.finish();
         },
         lines({"[YOX_]", "0\t%LANGUAGE_NAME=\"Neu\"\t%SUPERIOR_LANGUAGE=EN;\t%FILEVER=THLF1;",
                "0\t\"Bezeichnung\"\t%COMPONENT=Label1;\t%OWNER=Form1;",
                "1\t\"Speichern und schließen\"\t%COMPONENT=OkButton;\t%OWNER=Form1;", "0\t%LEXICON_STRINGS",
                "0\t%LEXICON_NAME=DataModule1.DesignedLexicon1;", "1\t\"P2P-Modus\"", "0\t%SMART_STRINGS",
                "0\t%FLAG_ICON"})},
        {"create from another language, one object untranslated", kAdd, "Kind.lng", "Kind",
         [&](LanguageManager& m) {
             pick(m, "Base");
             name(m, "Kind");
             EXPECT_EQ(m.LRefLang->text(), "Base");
             object(m, "Label1");
             EXPECT_EQ(m.LangListEditor->item(0, 1)->text(), "Basis") << "the reference language's text";
             EXPECT_EQ(m.LRefText->text(), "Basis");
             object(m, "OkButton");
             // Untranslating writes a %NOTRANS row for each of the object's two properties.
             m.untranslate();
             EXPECT_EQ(m.ObjectCombo->findText("OkButton"), -1) << "the object leaves the list";
             EXPECT_EQ(m.ObjectCombo->currentText(), "Label1") << "the object now last";
             group(m, kLexicon);
             // The lexicon item comes from Base, unchanged, so no lexicon line is written for this
             // file.
             EXPECT_EQ(m.LangListEditor->item(0, 1)->text(), "Basis-Log");
             m.finish();
         },
         lines({"[YOX_]", "0\t%LANGUAGE_NAME=\"Kind\"\t%SUPERIOR_LANGUAGE=Base;\t%FILEVER=THLF1;",
                "0\t%NOTRANS\t%COMPONENT=OkButton;\t%OWNER=Form1;",
                "1\t%NOTRANS\t%COMPONENT=OkButton;\t%OWNER=Form1;", "0\t%LEXICON_STRINGS",
                "0\t%SMART_STRINGS"})},
        {"edit: obsolete and untranslated rows marked, the old one renewed", kEdit, "deutsch.lng", "Deutsch",
         [&](LanguageManager& m) {
             pick(m, "Deutsch");
             EXPECT_EQ(m.LRefLang->text(), "EN");
             object(m, "Label1");
             EXPECT_EQ(marker(m, "Caption"), Marker::Translated);
             object(m, "OkButton");
             EXPECT_EQ(marker(m, "Caption"), Marker::Obsolete);
             EXPECT_EQ(marker(m, "Hint"), Marker::Untranslated);
             // An obsolete row carries its reason as an accessible description on its path cell.
             EXPECT_EQ(m.LangListEditor->item(row(m, "Caption"), 0)->data(Qt::AccessibleDescriptionRole),
                       "Obsolete: no window uses this text");
             type(m, "Caption", "Gut");
             EXPECT_EQ(marker(m, "Caption"), Marker::Translated) << "in use again once changed";
             object(m, "Events");
             EXPECT_EQ(marker(m, "Items.Item[1]"), Marker::Untranslated);
             group(m, kLexicon);
             EXPECT_EQ(marker(m, "Item[1]"), Marker::Translated);
             EXPECT_EQ(marker(m, "Item[0]"), Marker::Untranslated);
             // Saved: the renewed OkButton caption loses %OLD. GoneButton's row, which no window
             // uses, is kept marked %OLD, and the untranslated Events items are not written.
             m.finish();
         },
         lines({"[YOX_]", "0\t%LANGUAGE_NAME=\"Deutsch\"\t%SUPERIOR_LANGUAGE=EN;\t%FILEVER=THLF1;",
                "0\t\"Bezeichnung\"\t%COMPONENT=Label1;\t%OWNER=Form1;",
                "0\t\"Gut\"\t%COMPONENT=OkButton;\t%OWNER=Form1;",
                "0\t\"Weg\"\t%COMPONENT=GoneButton;\t%OWNER=Form1;\t%OLD", "0\t%LEXICON_STRINGS",
                "0\t%LEXICON_NAME=DataModule1.DesignedLexicon1;", "1\t\"P2P-Modus\"", "0\t%SMART_STRINGS"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared per case, so the log check below finds this save's line.
        logged.clear();
        const QString made = run(c.entry, c.work);
        QStringList written = fileLines(c.file);
        // The flag's picture lines are checked by what they read back as.
        const qsizetype flagAt = written.indexOf("0\t%FLAG_ICON");
        // Everything after the %FLAG_ICON line is dropped before the comparison.
        if (flagAt >= 0) written = written.mid(0, flagAt + 1);
        EXPECT_EQ(written, c.expected);
        EXPECT_TRUE(told.isEmpty()) << told.join("|").toStdString();
        // The console switched to the language saved, and lists it.
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(engine->currentLanguage(), made);
        EXPECT_TRUE(engine->getLanguagesList().contains(made));
        EXPECT_TRUE(logged.contains(
            QStringLiteral("LINGO: language %1 saved to \"%2\"").arg(made, langDir() + c.file)))
            << logged.join("\n").toStdString();
    }
    // What the first case saved is on screen once the console is in that language.
    engine->translate("Neu");
    // Only what was typed changes: the button caption was never translated and stays "OK", and
    // lexicon Item[0] keeps its design text.
    EXPECT_EQ(label->text(), "Bezeichnung");
    EXPECT_EQ(ok->toolTip(), u8("Speichern und schließen"));
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(lexicon->getItem(1), "P2P-Modus");
    EXPECT_EQ(lexicon->getItem(0), "Log send successful");
    // Its flag: any picture becomes 16 x 16, centred on white.
    QByteArray flag;
    // Returns the language name from the file's header and fills `flag` with the picture's bytes.
    EXPECT_EQ(lingo::readFileHeader(read("Neu.lng"), "[YOX_]", &flag), "Neu");
    const QImage shown = QImage::fromData(flag);
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(0, 0, 200));
    // (8, 1) lies in the white margin left above the fitted 40 x 20 picture; the centre is the
    // picture's blue.
    EXPECT_EQ(shown.pixelColor(8, 1), QColor(Qt::white));
    const int neu = static_cast<int>(engine->getLanguagesList().indexOf("Neu"));
    // Position in the engine's language list, used as the index into its flag images.
    EXPECT_GE(engine->flags().getImageIndex(neu), 0) << "the chooser shows its flag";
}

TEST_F(ManagerTest, EditingABuiltInLanguageWritesItOutFirstAndTheFolderFileTakesItsPlace) {
    // SK is a built-in language: it is listed, but no file for it exists in the folder.
    engine->setLangResources({"SK"});
    ASSERT_TRUE(engine->getLanguagesList().contains(u8("Slovenčina")));
    run(kEdit, [&](LanguageManager& m) {
        pick(m, u8("Slovenčina"));
        object(m, "Label1");
        type(m, "Caption", u8("Meno (opravené)"));
        m.finish();
    });
    // The built-in language is written to the folder as SK.lng before it is saved.
    ASSERT_TRUE(QFileInfo::exists(langDir() + "SK.lng"));
    const int p = static_cast<int>(engine->getLanguagesList().indexOf(u8("Slovenčina")));
    // The engine now lists the folder file for Slovak in place of the built-in name.
    EXPECT_EQ(engine->getLangFilesList().value(p), langDir() + "SK.lng");
    EXPECT_EQ(engine->currentLanguage(), u8("Slovenčina"));
    EXPECT_EQ(label->text(), u8("Meno (opravené)"));
}

TEST_F(ManagerTest, NavigationFindsTheNextUntranslatedObjectAndSaysWhenThereIsNone) {
    // Deutsch translates every object but Label1: both Events items, the window caption, and both
    // texts of OkButton.
    write(
        "deutsch.lng",
        lingo::writeLanguage(
            "YOX_", "Deutsch", "EN",
            [] {
                ComponentStructure d;
                d.addLine({"Events", "Form1", "Klingeln", lingo::code(pnItems), "0", StructLine::Translated});
                d.addLine(
                    {"Events", "Form1", "Tür offen", lingo::code(pnItems), "1", StructLine::Translated});
                d.addLine({"Form1", "", "Sprechanlagen", lingo::pnCaption, "", StructLine::Translated});
                d.addLine({"OkButton", "Form1", "Gut", lingo::pnCaption, "", StructLine::Translated});
                d.addLine({"OkButton", "Form1", "Sichern", lingo::pnHint, "", StructLine::Translated});
                return d;
            }(),
            [] {
                LexiconData l;
                l.newLexicon("DataModule1.DesignedLexicon1");
                l.writeItem("DataModule1.DesignedLexicon1", 0, "Gesendet");
                l.writeItem("DataModule1.DesignedLexicon1", 1, "P2P-Modus");
                return l;
            }(),
            {}, LanguageFileEncoding::Unicode));
    engine->rescanLanguages();
    run(kEdit, [&](LanguageManager& m) {
        // Objects: Events, Form1, Label1 (untranslated), OkButton; then the lexicon.
        ASSERT_EQ(m.ObjectCombo->currentText(), "Events");
        // The second argument stands for Shift: skip to the next object that still has an
        // untranslated text.
        m.navigate(true, true);
        EXPECT_EQ(m.ObjectCombo->currentText(), "Label1") << "Form1 is translated and skipped";
        m.navigate(true, false);
        EXPECT_EQ(m.ObjectCombo->currentText(), "OkButton");
        m.navigate(true, false);
        // Stepping past Form1's last object moves to the lexicon group, where there is no object
        // to choose.
        EXPECT_EQ(m.GroupCombo->currentText(), kLexicon) << "past the last object: the next group";
        EXPECT_FALSE(m.ObjectCombo->isEnabled());
        m.navigate(false, false);
        EXPECT_EQ(m.GroupCombo->currentText(), "Form1");
        EXPECT_EQ(m.ObjectCombo->currentText(), "OkButton") << "back: the previous group's last object";
        // Counter: object 4 of 4.
        EXPECT_EQ(m.LItem->text(), "4 / 4");
        // Nothing untranslated after OkButton: the message, and the view stays.
        m.navigate(true, true);
        EXPECT_EQ(told, QStringList{"Not found any untranslated object."});
        EXPECT_EQ(m.ObjectCombo->currentText(), "OkButton");
        // At the very end a step without Shift does nothing and says nothing.
        group(m, kLexicon);
        told.clear();
        m.navigate(true, false);
        EXPECT_TRUE(told.isEmpty());
        // With Shift the same place still gives the message.
        m.navigate(true, true);
        EXPECT_EQ(told, QStringList{"Not found any untranslated object."});
    });
}

TEST_F(ManagerTest, ClosingAsksOnlyAfterChangesAndTheScreenShowsTheSavedLanguage) {
    // Deutsch is on screen and its file is the reference bytes for every step below.
    onScreenGerman();
    const QByteArray before = read("deutsch.lng");

    // Nothing changed: no question.
    run(kEdit, [&](LanguageManager& m) { m.reject(); });
    EXPECT_TRUE(asked.isEmpty());

    // Changed, and the user answers No: the window stays open; Yes closes it unsaved.
    run(kEdit, [&](LanguageManager& m) {
        object(m, "Label1");
        type(m, "Caption", "Etikett");
        // No keeps the window open; the second reject, answered Yes, closes it without writing.
        answer = false;
        m.reject();
        EXPECT_TRUE(m.isVisible());
        answer = true;
        m.reject();
        EXPECT_FALSE(m.isVisible());
    });
    EXPECT_EQ(asked, QStringList({"Close without saving changes?", "Close without saving changes?"}));
    EXPECT_EQ(read("deutsch.lng"), before);
    // The work merged into the stores while editing is gone from the screen.
    EXPECT_EQ(engine->currentLanguage(), "Deutsch");
    // The label is back to the saved German text, not the typed one.
    EXPECT_EQ(label->text(), "Bezeichnung");

    // Closed by the program (the console stopping), not by the user: no
    // question that nobody would answer; the work is dropped and logged.
    run(kEdit, [&](LanguageManager& m) {
        object(m, "Label1");
        type(m, "Caption", "Etikett");
        // `close()` stands for a close by the program: it neither asks nor saves, and it logs.
        m.close();
        EXPECT_FALSE(m.isVisible());
    });
    EXPECT_EQ(asked.size(), 2) << "no further question";
    EXPECT_TRUE(logged.contains(
        "LINGO: the language manager closed as the console stops; its unsaved work is dropped"));
    EXPECT_EQ(read("deutsch.lng"), before);
    EXPECT_EQ(label->text(), "Bezeichnung");

    // After Save nothing is asked.
    asked.clear();
    run(kEdit, [&](LanguageManager& m) {
        object(m, "Label1");
        type(m, "Caption", "Etikett");
        // Save writes, and closing after it asks nothing.
        m.finish();
    });
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(label->text(), "Etikett");
}

TEST_F(ManagerTest, WhileTheManagerWorksTheWindowsKeepTheCurrentLanguagesLexiconTexts) {
    // Deutsch is current; Base, with another text for Item[1], is only read as a reference.
    write("deutsch.lng", lingo::writeLanguage(
                             "YOX_", "Deutsch", "EN", {},
                             [] {
                                 LexiconData l;
                                 l.newLexicon("DataModule1.DesignedLexicon1");
                                 l.writeItem("DataModule1.DesignedLexicon1", 1, "P2P-Modus");
                                 return l;
                             }(),
                             {}, LanguageFileEncoding::Unicode));
    write("base.lng", lingo::writeLanguage(
                          "YOX_", "Base", "", {},
                          [] {
                              LexiconData l;
                              l.newLexicon("DataModule1.DesignedLexicon1");
                              l.writeItem("DataModule1.DesignedLexicon1", 1, "Basis-Modus");
                              return l;
                          }(),
                          {}, LanguageFileEncoding::Unicode));
    engine->rescanLanguages();
    engine->translate("Deutsch");
    QString during;
    run(kAdd, [&](LanguageManager& m) {
        pick(m, "Base"); // read into the stores as the reference
        // Read while the window is still open.
        during = lexicon->getItem(1);
    });
    EXPECT_EQ(during, "P2P-Modus") << "a ring's texts stay in the language on screen";
    EXPECT_EQ(lexicon->getItem(1), "P2P-Modus");
}

// ---- bad input ----

TEST_F(ManagerTest, NothingTypedOrPickedCanBreakAFileOrTheScreen) {
    onScreenGerman();
    // The file every bad case must leave byte for byte as it was.
    const QByteArray old = read("deutsch.lng");
    // Text with a picture's extension, so only its content can refuse it.
    const QString notPicture = dir.path() + "/notes.png";
    {
        QFile f(notPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture\n");
    }
    const QString huge = dir.path() + "/huge.png";
    {
        // One pixel wider and taller than 4096 in both sides; the expected message shows it is
        // refused as too large.
        QImage wide(4097, 4097, QImage::Format_Mono);
        wide.fill(0);
        ASSERT_TRUE(wide.save(huge));
    }
    const QString goodFlag = dir.path() + "/flag.png";
    // Imported first in each picture case, so there is a flag that a refused picture must leave as
    // it was.
    ASSERT_TRUE(picture(16, 16, QColor(0, 150, 0)).save(goodFlag));
    const QString refused =
        "The file is not a picture, or the picture is too large. The flag stays as it was.";
    const QString badName = "A language name cannot hold a double quote, a semicolon, a TAB or a line break.";
    const QString dotName =
        "A language name or a file name cannot begin with a dot: the language would not be listed.";
    const struct {
        const char* label;
        QString typed, picture, message;
        // When set, the file hook returns this name in the folder in place of the one offered.
        QString file = {}; // the file name chosen for the new language, when not the one offered
    } cases[] = {
        {"empty name", "", "", "Enter a name for the new language."},
        {"blank name", "   ", "", "Enter a name for the new language."},
        {"taken, other letter case", "deutsch", "", "deutsch already exists! Enter another name."},
        {"the design language", "en", "", "en already exists! Enter another name."},
        {"a chooser entry", kAdd, "", kAdd + " already exists! Enter another name."},
        {"double quote", "Neu\"x", "", badName},
        {"semicolon", "Neu;x", "", badName},
        {"TAB", "Neu\tx", "", badName},
        {"line break", "Neu\nx", "", badName},
        {"a text file as the flag", "Neu", notPicture, refused},
        {"a picture of 4097 x 4097", "Neu", huge, refused},
        {"a flag file that is gone", "Neu", dir.path() + "/gone.png", refused},
        // A file whose name begins with a dot is hidden: never listed, never chosen again.
        {"a name beginning with a dot", ".Neu", "", dotName},
        {"a name beginning with a dot after blanks", "  .Neu", "", dotName},
        {"a file name beginning with a dot", "Neu", "", dotName, ".neu.lng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        told.clear();
        // Reset for each case, so a file chosen for one case does not carry into the next.
        chosenFile = c.file.isEmpty() ? QString() : langDir() + c.file;
        run(kAdd, [&](LanguageManager& m) {
            pick(m, "EN");
            m.LangCombo->setEditText(c.typed);
            m.addLanguage();
            if (c.picture.isEmpty()) {
                // A refused name leaves the window asking; the run then rejects it, so nothing is
                // saved.
                EXPECT_FALSE(m.FinishBtn->isVisible()) << "still asking for a name";
                return;
            }
            ASSERT_TRUE(m.FinishBtn->isVisible());
            picturePath = goodFlag;
            m.importFlag();
            const QByteArray flag = engine->flagStream();
            ASSERT_FALSE(flag.isEmpty());
            picturePath = c.picture;
            m.importFlag();
            // A refused picture leaves the engine's flag bytes as they were.
            EXPECT_EQ(engine->flagStream(), flag) << "the old flag stays";
        });
        EXPECT_EQ(told, QStringList{c.message});
        // Hidden files are listed too, so a file beginning with a dot would show up here.
        EXPECT_EQ(QDir(langDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"deutsch.lng"});
        EXPECT_EQ(read("deutsch.lng"), old);
        EXPECT_EQ(engine->currentLanguage(), "Deutsch");
        // Each case is closed unsaved, so Deutsch stays on screen.
        EXPECT_EQ(label->text(), "Bezeichnung");
    }
}

TEST_F(ManagerTest, AFailedSaveKeepsTheOldFileByteForByte) {
    onScreenGerman();
    const QByteArray old = read("deutsch.lng");
    // A file size limit fails the write even for root; the signal it raises is ignored.
    // It is lifted again as soon as the manager's run is over.
    rlimit before{};
    // The old limit is kept to restore. With SIGXFSZ ignored, a write over the limit fails with an
    // error rather than ending the process.
    getrlimit(RLIMIT_FSIZE, &before);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    // Restores the limit as soon as the engine reports the end of editing, before anything else in
    // the run writes.
    QObject::connect(engine.get(), &LingoEngine::editingFinished, [&] { setrlimit(RLIMIT_FSIZE, &before); });
    run(kEdit, [&](LanguageManager& m) {
        object(m, "Label1");
        // 3000 letters, 6000 bytes in UTF-16, so the file outgrows the 1024-byte limit set next.
        type(m, "Caption", QString(3000, QLatin1Char('x')));
        rlimit low = before;
        low.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &low);
        m.finish();
    });
    // Restored here too, in case the signal above never came, and the old signal handler is put
    // back.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(told, QStringList{"Saving of language file fail!"}) << logged.join("\n").toStdString();
    EXPECT_EQ(read("deutsch.lng"), old) << lingo::decodeLanguageText(read("deutsch.lng")).toStdString();
    // Only the old file is in the folder: no partial copy was left beside it.
    EXPECT_EQ(QDir(langDir()).entryList(QDir::Files), QStringList{"deutsch.lng"}) << "no half-written file";
    EXPECT_EQ(engine->currentLanguage(), "Deutsch");
    EXPECT_EQ(label->text(), "Bezeichnung");
}

TEST_F(ManagerTest, AReadOnlyFolderIsSaidAtTheStartAndAFailedSaveKeepsTheWorkForAnotherTry) {
    onScreenGerman();
    const QByteArray before = read("deutsch.lng");
    // From here on the language folder is read-only for this thread until `Lift()`; the folder's
    // file stays readable.
    ReadOnlyFolder readOnly(langDir());
    if (!readOnly.Error().empty()) GTEST_SKIP() << "no read-only mount here: " << readOnly.Error();
    // Recorded inside the run, while the window is still open.
    QStringList toldAtStart, toldAtSave;
    bool openAfterFailedSave = false;
    QString object, typed;
    run(kEdit, [&](LanguageManager& m) {
        toldAtStart = told; // the one language there is started at once
        // Qualified because the local `object` string hides the helper.
        ManagerTest::object(m, "Label1");
        type(m, "Caption", "Etikett");
        m.finish();
        // `told` is cumulative, so it holds the message from the start and the one from Save.
        toldAtSave = told;
        openAfterFailedSave = m.isVisible();
        object = m.ObjectCombo->currentText();
        typed = m.LangListEditor->item(row(m, "Caption"), 1)->text();
        // The folder is mended; Save again.
        readOnly.Lift();
        // The second Save succeeds and closes the window.
        m.finish();
    });
    EXPECT_EQ(toldAtStart, QStringList{kCannotWrite}) << "said before anything is typed";
    EXPECT_EQ(toldAtSave, QStringList({kCannotWrite, kCannotWrite})) << "and again at Save";
    EXPECT_TRUE(openAfterFailedSave) << "the window stays open with the work";
    EXPECT_EQ(object, "Label1");
    EXPECT_EQ(typed, "Etikett");
    // At least one log line names the folder or file that cannot be written.
    EXPECT_TRUE(logged.filter("cannot be written").size() >= 1) << logged.join("\n").toStdString();
    // The second Save wrote the work and the screen shows it.
    EXPECT_NE(read("deutsch.lng"), before);
    EXPECT_EQ(engine->currentLanguage(), "Deutsch");
    EXPECT_EQ(label->text(), "Etikett");
    // The successful Save left only the language file in the folder.
    EXPECT_EQ(QDir(langDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"deutsch.lng"});
}

TEST_F(ManagerTest, AFileWithTwoRowsForOneKeyShowsAndEditsTheRowTheConsoleUses) {
    ComponentStructure d;
    d.addLine({"Label1", "Form1", "Erste", lingo::pnCaption, "", StructLine::Translated});
    d.addLine({"OkButton", "Form1", "Gut", lingo::pnCaption, "", StructLine::Translated});
    // A second Caption row for Label1, after a row for another object.
    d.addLine({"Label1", "Form1", "Zweite", lingo::pnCaption, "", StructLine::Translated});
    write("deutsch.lng",
          lingo::writeLanguage("YOX_", "Deutsch", "EN", d, {}, {}, LanguageFileEncoding::Unicode));
    engine->rescanLanguages();
    ASSERT_EQ(engine->translate("Deutsch"), "Deutsch");
    // With two rows for one key, the engine shows the later one.
    ASSERT_EQ(label->text(), "Zweite") << "the console uses the later row";
    QString shown;
    run(kEdit, [&](LanguageManager& m) {
        object(m, "Label1");
        shown = m.LangListEditor->item(row(m, "Caption"), 1)->text();
        type(m, "Caption", "Dritte");
        m.finish();
    });
    // The manager shows the row the engine uses.
    EXPECT_EQ(shown, "Zweite");
    EXPECT_EQ(label->text(), "Dritte") << "the edit is what the console shows";
    EXPECT_EQ(ok->text(), "Gut");
    const QStringList rows = fileLines("deutsch.lng").filter("%COMPONENT=Label1;");
    // The save writes a single row for the key, with the edit.
    EXPECT_EQ(rows, QStringList{"0\t\"Dritte\"\t%COMPONENT=Label1;\t%OWNER=Form1;"}) << "one row for the key";
}

TEST_F(ManagerTest, CancellingTheEditOfABuiltInLanguageLeavesNoCopyInTheFolder) {
    engine->setLangResources({"SK"});
    const int p = static_cast<int>(engine->getLanguagesList().indexOf(u8("Slovenčina")));
    // Position 1 or later in the engine's language list.
    ASSERT_GE(p, 1);
    const struct {
        const char* label;
        bool typing;
    } cases[] = {{"closed untouched", false}, {"typed, then closed without saving", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool editing = false;
        run(kEdit, [&](LanguageManager& m) {
            // Save is visible only once a language is started, here without any pick.
            editing = m.FinishBtn->isVisible(); // the one language there is started at once
            if (c.typing) {
                object(m, "Label1");
                type(m, "Caption", u8("Meno (opravené)"));
            }
            m.reject();
        });
        EXPECT_TRUE(editing);
        // Nothing is written, not even a hidden file, whether or not something was typed.
        EXPECT_TRUE(QDir(langDir()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(langDir()).entryList(QDir::Files | QDir::Hidden).join(" ").toStdString();
        // The list still points at the built-in language, not at a file.
        EXPECT_EQ(engine->getLangFilesList().value(p), "SK") << "the built-in language stays listed";
        EXPECT_EQ(label->text(), "Name");
    }
}

TEST_F(ManagerTest, ALanguageFolderThatCannotBeWrittenClosesTheWindowAndWritesNothing) {
    // The folder's place is taken by a file.
    QFile blocker(dir.path() + "/LANGS");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bool closed = false;
    run(kAdd, [&](LanguageManager& m) {
        pick(m, "EN");
        name(m, "Neu");
        // The window closes by itself as the name is added.
        closed = !m.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(told, QStringList{"Wrong path to language files!"});
    // The failure comes before the file hook is asked.
    EXPECT_TRUE(offered.isEmpty()) << "no file was asked for";
    EXPECT_TRUE(QFileInfo(dir.path() + "/LANGS").isFile());
    EXPECT_EQ(engine->currentLanguage(), "EN");
    EXPECT_EQ(label->text(), "Name");
}

TEST_F(ManagerTest, AFileNamedOutsideTheFolderOrWithoutTheExtensionIsSavedInTheFolderAsALanguageFile) {
    // A folder that does not exist and a name without the language extension.
    chosenFile = dir.path() + "/elsewhere/Neu.txt";
    run(kAdd, [&](LanguageManager& m) {
        pick(m, "EN");
        name(m, "Neu");
        object(m, "Label1");
        type(m, "Caption", "Bezeichnung");
        m.finish();
    });
    // The chosen name is kept with ".lng" added, in the language folder, and the other folder is
    // never made.
    EXPECT_TRUE(QFileInfo::exists(langDir() + "Neu.txt.lng"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/elsewhere/Neu.txt"));
    EXPECT_EQ(engine->currentLanguage(), "Neu");
    EXPECT_EQ(label->text(), "Bezeichnung");
}

} // namespace
