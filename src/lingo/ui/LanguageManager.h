#pragma once
// The language manager: the window in which the desk's staff create a new
// language or correct one while the console runs. It shows, group by group
// (windows and lexicons) and object by object, every recorded text beside
// the reference language's text; the engine writes the file on Save.
#include "lingo/files/ComponentStructure.h"
#include "lingo/files/IndexedItems.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace lingo {

class Lexicon;
class WindowTranslator;
class LingoEngine;

// The flag: a click imports a picture, the context menu (right button or
// the menu key) removes it.
class FlagButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    std::function<void()> OnRemove;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The two-column grid: the property or item, and its translation.
class TranslationGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    bool editing() const { return state() == EditingState; }
    // A cell still being typed in keeps what was typed.
    void commitEditor();
};

class LanguageManager : public QDialog {
    Q_OBJECT
public:
    explicit LanguageManager(LingoEngine* engine);

    // Serves the engine's requests for the manager: one manager, made at the
    // first request and destroyed with the engine.
    static void serve(LingoEngine* engine);
    // The manager that serves the engine (made now if none is yet); nullptr
    // when nothing serves it.
    static LanguageManager* of(const LingoEngine* engine);
    // Runs modally for a request: the saved language's name, or empty text.
    QString run(bool creating);

    // Before every run: create mode or edit mode, everything emptied.
    void prepare(bool creating);
    // Shows the window modally (over the window the user works in).
    int showModal();

    // What the engine writes after Save: the language box's text and the file.
    QString languageName() const;
    QString targetFile() const { return targetFile_; }

    // ---- what the controls do ----
    // A language picked in the language box (the start of the work).
    void startLanguage(int index);
    // The create button: checks the new name, asks for the file, begins editing.
    void addLanguage();
    void selectGroup(int index);
    void selectObject(int index);
    // Removes the current object from translation (its rows become "%NOTRANS").
    void untranslate();
    // To the previous or next object (at the ends: group); toUntranslated
    // repeats until an object with an untranslated or obsolete row.
    void navigate(bool forward, bool toUntranslated);
    void importFlag();
    void removeFlag();
    // Save: the work written to the language's file, then closed with OK; a
    // save that fails keeps the window open with the work.
    void finish();

    // The screen's work into WorkStruct / WorkLexicon (before every change and
    // before Save), and the work into the engine's stores (before every group
    // change and before the file is written).
    void storeWork(bool untranslate);
    void mergeWork();

    // A grid row's marker.
    enum class Marker { None, Untranslated, Translated, Obsolete, NoReference };
    Marker rowMarker(int row) const;
    static QColor markerColour(Marker marker);
    // What the grid's left column shows for a property and an item address
    // ("Caption", "Items.Item[3]", "Panels[3].Text").
    static QString propertyPath(uint16_t code, const QString& itemAddr);

    // Choices made in other windows: file dialogs and message boxes unless replaced.
    std::function<QString(const QString& folder, const QString& suggested)> ChooseLanguageFile;
    std::function<QString()> ChoosePicture;
    std::function<bool(const QString& question)> Ask;
    std::function<void(const QString& text, QMessageBox::Icon icon)> Tell;

    // ---- controls ----
    QLabel *LLanguage, *LRefLangLabel, *LRefLang, *LRefTextLabel, *LRefText, *LGroup, *LObject, *LItem;
    QComboBox *LangCombo, *GroupCombo, *ObjectCombo;
    QPushButton *AddLangButton, *FinishBtn, *DontTransBtn;
    QToolButton *ILeft, *IRight;
    FlagButton* FlagImage;
    QWidget* LangFilesPanel;
    TranslationGrid* LangListEditor;

    // ---- state ----
    ComponentStructure WorkStruct;
    IndexedItems WorkLexicon{QStringLiteral("Temp lexicon")};
    // Grid row -> row of WorkStruct (item number in lexicon mode); grid row
    // -> row of the reference structure (-1 when it has none).
    std::vector<int> WorkIndexes, SourceIndexes;
    QString SuperiorLanguage;
    bool EditMode = false, LexiconMode = false, LingoLangVisible = false, LangModify = false;
    int CurrentGroup = -1, CurrentObject = -1;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Stage { Choosing, Naming, Editing };
    QString text(int item) const;
    void setCaptions();
    void fillGroups();
    void beginEditing();
    void rebuildObjects();
    void fillGrid();
    void showFlag();
    bool hasUntranslated() const;
    void cellChanged(QTableWidgetItem* item);
    void markerText(int row);
    void rowSelected();
    void tell(const QString& text, QMessageBox::Icon icon);
    bool ask(const QString& question);
    Lexicon* groupLexicon(int group) const;
    WindowTranslator* groupClient(int group) const;

    LingoEngine* engine_;
    Stage stage_ = Stage::Choosing;
    // Language box entry -> position in the engine's list.
    std::vector<int> positions_;
    QString targetFile_;
    // Group position -> translation client or lexicon.
    std::vector<QPointer<QObject>> clientGroups_;
};

} // namespace lingo
