/*
 * Runs the modal language manager, where the user either edits an existing language or makes a new
 * language from an existing one, and then saves it through the engine. Work passes through three
 * stages: Choosing (pick a language), Naming (only when creating: type the name and choose the
 * file) and Editing. In Editing, each group, a window's translator or a lexicon, is copied into
 * WorkStruct or WorkLexicon from the engine's data, reference and design texts. The grid shows one
 * object or lexicon at a time. storeWork writes the grid back into the work copy and mergeWork
 * moves that work into the engine's data stores; a change of group and the final save run both in
 * that order, while a change of object runs storeWork.
 */
#include "lingo/ui/LanguageManager.h"

#include "lingo/LingoEngine.h"
#include "lingo/WindowTranslator.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lingo {

namespace {

// A picture file larger than this, or a picture with more pixels, is
// refused before it is decoded: a flag is 16 x 16.
constexpr qint64 MaxPictureFileBytes = qint64{16} << 20;
// Both limits are checked before decoding: 4096 x 4096 is 16,777,216 pixels, read from the
// picture's header, and the byte size comes from the file system.
constexpr qint64 MaxPicturePixels = qint64{4096} * 4096;

// These roles are kept on the left cell of each row; StoredRole lets cellChanged tell a real edit
// of an obsolete row apart from the text it was shown with.
constexpr int RefRole = Qt::UserRole;          // the row's reference text (column 0)
constexpr int ObsoleteRole = Qt::UserRole + 1; // the row is obsolete (column 0)
constexpr int StoredRole = Qt::UserRole + 2;   // the text the row held when shown (column 0)

// Paints the marker square at the right edge of the left column's cells.
class MarkerDelegate : public QStyledItemDelegate {
public:
    // The delegate is the manager's child and asks it for each row's marker while painting.
    explicit MarkerDelegate(LanguageManager* manager) : QStyledItemDelegate(manager), manager_(manager) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // Only the left column carries a marker, drawn over the default painting.
        if (index.column() != 0) return;
        const auto marker = manager_->rowMarker(index.row());
        if (marker == LanguageManager::Marker::None) return;
        const QRect r = option.rect;
        // From 9 to 4 pixels inside the right border, 4 pixels inside top and bottom.
        const QRect square(QPoint(r.right() - 9, r.top() + 4), QPoint(r.right() - 4, r.bottom() - 4));
        // For a 220 x 20 cell at the origin, right() is 219 and bottom() is 19, so the square
        // spans x 210..215 and y 4..15.
        painter->fillRect(square, LanguageManager::markerColour(marker));
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The editor is named after the cell's text as it opens, so a screen reader announces the
        // text being changed.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setAccessibleName(index.data().toString());
        return editor;
    }

private:
    LanguageManager* manager_;
};

} // namespace

void TranslationGrid::commitEditor() {
    // Pushes an open editor's text into its item; storeWork reads items, so without this the last
    // typed text would be lost when the grid is rebuilt.
    if (!editing()) return;
    if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
}

void FlagButton::contextMenuEvent(QContextMenuEvent* event) {
    // A right click removes the flag instead of opening a menu, and the event is accepted so no
    // parent shows one.
    event->accept();
    if (OnRemove) OnRemove();
}

// Builds the widgets and layouts, wires the signals, and ends with the editing setup of prepare;
// run() prepares again for the mode it is asked for.
LanguageManager::LanguageManager(LingoEngine* engine) : engine_(engine) {
    setObjectName(QStringLiteral("LanguageMngForm"));
    setModal(true);
    resize(720, 520);

    LLanguage = new QLabel(this);
    LangCombo = new QComboBox(this);
    LangCombo->setObjectName(QStringLiteral("LangCombo"));
    // Typed text never becomes a row; the new name is read from the edit text.
    LangCombo->setInsertPolicy(QComboBox::NoInsert);
    LangCombo->setMinimumContentsLength(20);
    AddLangButton = new QPushButton(QStringLiteral("+"), this);
    AddLangButton->setObjectName(QStringLiteral("AddLangButton"));
    FlagImage = new FlagButton(this);
    FlagImage->setObjectName(QStringLiteral("FlagImage"));
    // 32 x 32 matches the size that showFlag scales the flag to.
    FlagImage->setIconSize(QSize(32, 32));
    FlagImage->setAutoRaise(true);
    FinishBtn = new QPushButton(this);
    FinishBtn->setObjectName(QStringLiteral("FinishBtn"));

    LangFilesPanel = new QWidget(this);
    LangFilesPanel->setObjectName(QStringLiteral("LangFilesPanel"));
    LRefLangLabel = new QLabel(LangFilesPanel);
    LRefLang = new QLabel(LangFilesPanel);
    LGroup = new QLabel(LangFilesPanel);
    GroupCombo = new QComboBox(LangFilesPanel);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    LObject = new QLabel(LangFilesPanel);
    ObjectCombo = new QComboBox(LangFilesPanel);
    ObjectCombo->setObjectName(QStringLiteral("ObjectCombo"));
    ObjectCombo->setMinimumContentsLength(18);
    ILeft = new QToolButton(LangFilesPanel);
    ILeft->setObjectName(QStringLiteral("ILeft"));
    ILeft->setArrowType(Qt::LeftArrow);
    LItem = new QLabel(LangFilesPanel);
    LItem->setObjectName(QStringLiteral("LItem"));
    IRight = new QToolButton(LangFilesPanel);
    IRight->setObjectName(QStringLiteral("IRight"));
    IRight->setArrowType(Qt::RightArrow);
    DontTransBtn = new QPushButton(LangFilesPanel);
    DontTransBtn->setObjectName(QStringLiteral("DontTransBtn"));
    // Column 0 names the property or item, and column 1 holds the editable translation.
    LangListEditor = new TranslationGrid(0, 2, LangFilesPanel);
    LangListEditor->setObjectName(QStringLiteral("LangListEditor"));
    LangListEditor->setItemDelegate(new MarkerDelegate(this));
    LangListEditor->setSelectionBehavior(QAbstractItemView::SelectRows);
    LangListEditor->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editing on a click into a selected cell: it opens after a delay,
    // and what is typed meanwhile would go into an editor that is replaced.
    LangListEditor->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
    LangListEditor->verticalHeader()->hide();
    // The left column's width is the user's (its header edge is the splitter).
    LangListEditor->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    LangListEditor->horizontalHeader()->setStretchLastSection(true);
    LangListEditor->setColumnWidth(0, 220);
    // The filter lets the Right arrow open a translation cell (see eventFilter).
    LangListEditor->installEventFilter(this);
    LRefTextLabel = new QLabel(LangFilesPanel);
    LRefText = new QLabel(LangFilesPanel);
    LRefText->setObjectName(QStringLiteral("LRefText"));
    LRefText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LRefText->setWordWrap(true);

    // No button may be the default, so Enter never presses Save or the add button; keyPressEvent
    // swallows Enter as well.
    for (QPushButton* b : {AddLangButton, FinishBtn, DontTransBtn}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // On Linux a screen reader names a box by its label.
    LLanguage->setBuddy(LangCombo);
    LGroup->setBuddy(GroupCombo);
    LObject->setBuddy(ObjectCombo);

    auto* top = new QHBoxLayout;
    top->addWidget(LLanguage);
    top->addWidget(LangCombo, 1);
    top->addWidget(AddLangButton);
    top->addWidget(FlagImage);
    top->addStretch();
    top->addWidget(FinishBtn);

    auto* panel = new QGridLayout(LangFilesPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    auto* refRow = new QHBoxLayout;
    refRow->setSpacing(6); // the value 6 pixels right of its label
    refRow->addWidget(LRefLangLabel);
    refRow->addWidget(LRefLang, 1);
    panel->addLayout(refRow, 0, 0, 1, 2);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(LGroup);
    groupRow->addWidget(GroupCombo, 1);
    groupRow->addWidget(LObject);
    groupRow->addWidget(ObjectCombo, 1);
    groupRow->addWidget(ILeft);
    groupRow->addWidget(LItem);
    groupRow->addWidget(IRight);
    groupRow->addWidget(DontTransBtn);
    panel->addLayout(groupRow, 1, 0, 1, 2);
    panel->addWidget(LangListEditor, 2, 0, 1, 2);
    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(6);
    textRow->addWidget(LRefTextLabel, 0, Qt::AlignTop);
    textRow->addWidget(LRefText, 1);
    panel->addLayout(textRow, 3, 0, 1, 2);
    // Only the grid's row takes extra height when the window grows.
    panel->setRowStretch(2, 1);

    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(LangFilesPanel, 1);

    connect(LangCombo, &QComboBox::activated, this, [this](int index) {
        // A pick starts a language only in Choosing; in Naming the box is editable and its rows
        // are still the languages to start from.
        if (stage_ == Stage::Choosing) startLanguage(index);
    });
    connect(AddLangButton, &QPushButton::clicked, this, [this] { addLanguage(); });
    connect(GroupCombo, &QComboBox::activated, this, [this](int index) { selectGroup(index); });
    connect(ObjectCombo, &QComboBox::activated, this, [this](int index) { selectObject(index); });
    connect(DontTransBtn, &QPushButton::clicked, this, [this] { untranslate(); });
    connect(ILeft, &QToolButton::clicked, this,
            [this] { navigate(false, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(IRight, &QToolButton::clicked, this,
            [this] { navigate(true, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(FlagImage, &QToolButton::clicked, this, [this] { importFlag(); });
    // OnRemove is the flag button's right-click hook.
    FlagImage->OnRemove = [this] { removeFlag(); };
    connect(FinishBtn, &QPushButton::clicked, this, [this] { finish(); });
    // itemChanged also fires on programmatic changes; fillGrid and markerText block the table's
    // signals, so only user edits reach cellChanged.
    connect(LangListEditor, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { cellChanged(item); });
    connect(LangListEditor, &QTableWidget::itemSelectionChanged, this, [this] { rowSelected(); });

    // The window starts in edit mode; run() prepares again with the mode requested.
    prepare(false);
}

QString LanguageManager::text(int item) const {
    // Captions come from the built-in lexicon, so they follow translateLingo like the engine's
    // other own texts.
    return engine_->builtInLexicon()->getItem(item);
}

void LanguageManager::tell(const QString& message, QMessageBox::Icon icon) {
    // When set, Tell replaces the message box entirely.
    if (Tell) {
        Tell(message, icon);
        return;
    }
    QMessageBox box(icon, windowTitle(), message, QMessageBox::Ok, this);
    box.exec();
}

bool LanguageManager::ask(const QString& question) {
    // The built-in question defaults to No, so a plain Enter keeps the work.
    if (Ask) return Ask(question);
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void LanguageManager::setCaptions() {
    using namespace BuiltInItem;
    setWindowTitle(text(ManagerTitle));
    // The label asks for the language to edit or, when creating, for the source language.
    LLanguage->setText(text(EditMode ? Language : ChooseSource) + QLatin1Char(':'));
    LangCombo->setAccessibleName(text(Language));
    LRefLangLabel->setText(text(SourceLanguage) + QStringLiteral(" :"));
    // The reference language is filled in by beginEditing, and the reference text by rowSelected.
    LRefLang->clear();
    LRefTextLabel->setText(text(SourceString) + QStringLiteral(" :"));
    LRefText->clear();
    LRefText->setAccessibleName(text(SourceString));
    LangListEditor->setHorizontalHeaderLabels({text(PropertyItem), text(Translation)});
    LangListEditor->setAccessibleName(text(Translation));
    DontTransBtn->setText(text(BuiltInItem::Untranslate));
    DontTransBtn->setToolTip(text(UntranslateHint));
    LGroup->setText(text(Group) + QLatin1Char(':'));
    LObject->setText(text(Object) + QLatin1Char(':'));
    GroupCombo->setAccessibleName(text(Group));
    GroupCombo->setToolTip(text(GroupHint));
    ObjectCombo->setAccessibleName(text(Object));
    AddLangButton->setToolTip(text(CreateHint));
    AddLangButton->setAccessibleName(text(CreateHint));
    ILeft->setToolTip(text(BackHint));
    ILeft->setAccessibleName(text(BackHint));
    IRight->setToolTip(text(NextHint));
    IRight->setAccessibleName(text(NextHint));
    FlagImage->setToolTip(text(FlagHint));
    FlagImage->setAccessibleName(text(FlagHint));
    FinishBtn->setText(text(Save));
    LItem->setText(QStringLiteral("-/-"));
}

void LanguageManager::prepare(bool creating) {
    // EditMode must be set before setCaptions, whose first label depends on it.
    EditMode = !creating;
    stage_ = Stage::Choosing;
    // Group and object -1 make the next storeWork and mergeWork do nothing, so nothing from an
    // earlier run is written.
    CurrentGroup = CurrentObject = -1;
    LingoLangVisible = false;
    LexiconMode = false;
    LangModify = false;
    SuperiorLanguage.clear();
    targetFile_.clear();
    WorkStruct.clear();
    WorkLexicon.clear();
    WorkIndexes.clear();
    SourceIndexes.clear();
    clientGroups_.clear();
    setCaptions();

    const QSignalBlocker block(LangCombo);
    LangCombo->setEditable(false);
    LangCombo->clear();
    positions_.clear();
    const QStringList& languages = engine_->getLanguagesList();
    // positions_ maps each combo row back to its index in the engine's list: with English as the
    // design language, followed by Czech and German, edit mode shows the rows Czech and German and
    // positions_ holds {1, 2}.
    for (int p = 0; p < languages.size(); ++p) {
        // Editing: the design language is no file; a file that carries the
        // design language's name can never be chosen by that name either.
        if (EditMode && languages[p].compare(engine_->designLanguageName(), Qt::CaseInsensitive) == 0)
            continue;
        // The flag list is indexed by the language's position in the full list, not by the combo
        // row; -1 means no flag.
        const int flag = engine_->flags().getImageIndex(p);
        LangCombo->addItem(flag >= 0 ? QIcon(QPixmap::fromImage(engine_->flags().image(flag))) : QIcon(),
                           languages[p]);
        positions_.push_back(p);
    }
    // No row is current until the user picks one.
    LangCombo->setCurrentIndex(-1);
    LangCombo->setEnabled(true);
    AddLangButton->hide();
    FinishBtn->hide();
    FlagImage->hide();
    // The editing panel stays disabled until a language has been started.
    LangFilesPanel->setEnabled(false);
    DontTransBtn->setEnabled(false);
    {
        // Blocked so that emptying the boxes and the grid emits nothing.
        const QSignalBlocker b1(GroupCombo), b2(ObjectCombo), b3(LangListEditor);
        GroupCombo->clear();
        ObjectCombo->clear();
        LangListEditor->setRowCount(0);
    }
}

namespace {

// The object name by which hostOf finds an engine's ManagerHost among its children.
const QString kHostName = QStringLiteral("lingoManagerHost");

// Holds an engine's manager as the engine's child, so that the window goes
// with the engine. The manager itself is parented to the window it opens
// over; that window may take it along first, and the next request makes
// another.
class ManagerHost : public QObject {
public:
    explicit ManagerHost(LingoEngine* engine) : QObject(engine), engine_(engine) { setObjectName(kHostName); }
    // Deleting the host with the engine also deletes a manager that still exists.
    ~ManagerHost() override { delete manager_; }
    LanguageManager* manager() {
        // Made on first use, and again whenever the QPointer has gone null because the window it
        // was parented to deleted it.
        if (!manager_) manager_ = new LanguageManager(engine_);
        return manager_;
    }

private:
    LingoEngine* engine_;
    QPointer<LanguageManager> manager_;
};

ManagerHost* hostOf(const LingoEngine* engine) {
    // Only direct children are searched; the static_cast relies on serve being the code that gives
    // a child this name.
    return static_cast<ManagerHost*>(engine->findChild<QObject*>(kHostName, Qt::FindDirectChildrenOnly));
}

} // namespace

void LanguageManager::serve(LingoEngine* engine) {
    // An engine gets at most one host: a second call finds the first and does nothing.
    if (!engine || hostOf(engine)) return;
    auto* host = new ManagerHost(engine);
    // Through made, the engine's request receives the edited or new language's name, or empty text
    // when the user cancelled.
    connect(engine, &LingoEngine::managerRequested, host,
            [host](bool creating, QString* made) { *made = host->manager()->run(creating); });
}

LanguageManager* LanguageManager::of(const LingoEngine* engine) {
    // Gives nullptr for a null engine or one that serve never saw; otherwise it gives the manager,
    // made on demand.
    ManagerHost* host = engine ? hostOf(engine) : nullptr;
    return host ? host->manager() : nullptr;
}

QString LanguageManager::run(bool creating) {
    // prepare resets all work and the stage, so each run starts from the language list.
    prepare(creating);
    // The manager saves before it closes with OK: a save that fails keeps it
    // open with the work, for another try.
    if (showModal() != QDialog::Accepted) return {};
    // The trimmed name in the language box: the language just edited, or the new language's name.
    return languageName();
}

int LanguageManager::showModal() {
    // Over the window the user works in (the settings dialog), so that it
    // stays in front of it.
    QWidget* over = QApplication::activeModalWidget();
    // Falls back to the active window when no modal widget is open.
    if (!over) over = QApplication::activeWindow();
    // Re-parenting to the chosen window keeps the manager a dialog in front of it; if that window
    // later deletes its children, the manager goes too, and ManagerHost's QPointer notices.
    if (over != this && over != parentWidget()) setParent(over, Qt::Dialog);
    // A fresh run starts unmodified, so closing at once asks nothing.
    LangModify = false;
    // With only one editable language, editing starts without a pick.
    if (EditMode && LangCombo->count() == 1) {
        LangCombo->setCurrentIndex(0);
        startLanguage(0);
    }
    return exec();
}

QString LanguageManager::languageName() const {
    return LangCombo->currentText().trimmed();
}

void LanguageManager::startLanguage(int index) {
    // index is a combo row; positions_ turns it into the position that the engine's language and
    // file lists share.
    if (index < 0 || index >= static_cast<int>(positions_.size())) return;
    const int p = positions_[index];
    const QString name = engine_->getLanguagesList().value(p);
    if (EditMode) {
        // A listed path that is not a file means the language exists only inside the program.
        QString target = engine_->getLangFilesList().value(p);
        if (!QFileInfo(target).isFile()) {
            // A built-in language is read from the program and written to the
            // language folder only at Save: a cancelled edit leaves no copy there
            // that would take the built-in language's place for good.
            target = engine_->resourceFileName(p);
            // With neither a file nor a built-in copy there is nothing to edit, and the manager
            // closes as cancelled.
            if (target.isEmpty()) {
                QDialog::reject();
                return;
            }
        }
        // The reference structure, the reference lexicon and the superior name are cleared first,
        // so values from an earlier load cannot stand in for what this load sets.
        engine_->refStruct().clear();
        engine_->refLexicon().clear();
        engine_->editorSuperior().clear();
        if (!engine_->loadLanguage(name, true, QString(), true)) {
            tell(text(BuiltInItem::ReadError), QMessageBox::Critical);
            // Clearing the pick lets the user choose again; the stage stays Choosing.
            LangCombo->setCurrentIndex(-1);
            return;
        }
        // The language the edited one was made from, shown as the reference language.
        SuperiorLanguage = engine_->editorSuperior();
        // Where the save goes: the listed file, or the built-in resource name when there is none.
        targetFile_ = target;
        LangCombo->setEnabled(false);
        // Groups are filled only after the load, since fillGroups reads languageName and the
        // engine's clients.
        fillGroups();
        beginEditing();
        // Said before anything is typed, not after the work is done.
        if (!engine_->canWriteLanguageFile(targetFile_))
            tell(text(BuiltInItem::CannotWrite), QMessageBox::Warning);
        return;
    }
    // When creating, the chosen language is loaded as the source that the new one starts from.
    if (!engine_->loadLanguage(name, false, QString(), false)) {
        tell(text(BuiltInItem::ReadError), QMessageBox::Critical);
        LangCombo->setCurrentIndex(-1);
        return;
    }
    LLanguage->setText(text(BuiltInItem::NewName) + QLatin1Char(':'));
    // The source's texts become the reference the grid compares against, and the flag is cleared
    // so the new language starts without one.
    engine_->makeReferenceCopy();
    engine_->flagStream().clear();
    SuperiorLanguage = name;
    // From here on the box is the name field, and picking a row no longer starts a language.
    stage_ = Stage::Naming;
    {
        const QSignalBlocker block(LangCombo);
        LangCombo->setEditable(true);
        LangCombo->setInsertPolicy(QComboBox::NoInsert);
        // No row and empty text, so the source's name is not offered as the new name.
        LangCombo->setCurrentIndex(-1);
        LangCombo->setEditText(QString());
    }
    LangCombo->lineEdit()->setAccessibleName(text(BuiltInItem::NewName));
    // The box's line edit is new each time the box turns editable.
    connect(LangCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Return adds a language only while naming; afterwards the same line edit still exists but
        // does nothing here.
        if (stage_ == Stage::Naming) addLanguage();
    });
    // The + button adds the typed name, just as Return in the box does.
    AddLangButton->show();
    LangCombo->setFocus();
}

void LanguageManager::addLanguage() {
    if (stage_ != Stage::Naming) return;
    const QString name = languageName();
    // A name made only of spaces trims to empty and is refused here.
    if (name.isEmpty()) {
        tell(text(BuiltInItem::EmptyName), QMessageBox::Warning);
        return;
    }
    // The name stands in the file's header between double quotes and is
    // listed by it: these characters would break the header or the list.
    static const QString bad = QStringLiteral("\";\t\r\n");
    // Besides quote, semicolon, tab, CR and LF, every other control character is refused too.
    if (std::any_of(name.begin(), name.end(),
                    [](QChar c) { return bad.contains(c) || c.category() == QChar::Other_Control; })) {
        tell(text(BuiltInItem::BadNameCharacters), QMessageBox::Warning);
        return;
    }
    // The file would be named after the language by default, and a file
    // whose name begins with a dot is hidden: the language would never be listed.
    if (name.startsWith(QLatin1Char('.'))) {
        tell(text(BuiltInItem::DotName), QMessageBox::Warning);
        return;
    }
    // Names are compared ignoring case, so "czech" is taken when "Czech" exists; the built-in Add
    // and Edit texts are refused as well.
    if (engine_->getLanguagesList().contains(name, Qt::CaseInsensitive) || name == text(BuiltInItem::Add) ||
        name == text(BuiltInItem::Edit)) {
        tell(name + QLatin1Char(' ') + text(BuiltInItem::AlreadyExists), QMessageBox::Warning);
        return;
    }
    // Without a usable language folder nothing can be saved, so the manager closes as cancelled.
    if (!engine_->checkLangDir()) {
        QDialog::reject();
        return;
    }
    const QString extension = engine_->langFileExtension();
    QString chosen;
    if (ChooseLanguageFile) {
        // When set, ChooseLanguageFile replaces the file dialog; it gets the folder and the
        // suggested file name.
        chosen = ChooseLanguageFile(engine_->langDir(), name + extension);
    } else {
        QFileDialog dialog(this, text(BuiltInItem::NewFileName), engine_->langDir());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // With the extension ".ext" and the text "Language files", the filter reads "[Language
        // files *.ext] (*.ext)".
        dialog.setNameFilter(QLatin1Char('[') + text(BuiltInItem::LanguageFiles) + QStringLiteral(" *") +
                             extension.toLower() + QStringLiteral("] (*") + extension.toLower() +
                             QLatin1Char(')'));
        // The suffix is given without its leading dot, as the dialog expects.
        dialog.setDefaultSuffix(extension.mid(1));
        dialog.selectFile(name + extension);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    // A cancelled dialog leaves the stage at Naming.
    if (chosen.isEmpty()) return;
    // The file goes into the language folder, and with the extension the
    // folder is scanned for, so that the new language is listed.
    QString fileName = QFileInfo(chosen).fileName();
    // A chosen path that ends in a separator has no file name and is ignored.
    if (fileName.isEmpty()) return;
    if (fileName.startsWith(QLatin1Char('.'))) {
        tell(text(BuiltInItem::DotName), QMessageBox::Warning);
        return;
    }
    // Only the file name is kept, and the extension is added when missing, ignoring case: "Polski"
    // becomes "Polski.ext" in langDir, while "Polski.EXT" stays as it is.
    if (!fileName.endsWith(extension, Qt::CaseInsensitive)) fileName += extension;
    targetFile_ = engine_->langDir() + fileName;
    // This is only a warning: editing goes on, and the save may still report its own failure.
    if (!engine_->canWriteLanguageFile(targetFile_))
        tell(text(BuiltInItem::CannotWrite), QMessageBox::Warning);

    LLanguage->setText(text(BuiltInItem::Language) + QLatin1Char(':'));
    LangCombo->setEnabled(false);
    stage_ = Stage::Editing;
    fillGroups();
    beginEditing();
}

Lexicon* LanguageManager::groupLexicon(int group) const {
    // Out-of-range groups give nullptr, and qobject_cast gives nullptr for a group of the other
    // kind, so the two lookups tell lexicon groups from translator groups.
    if (group < 0 || group >= static_cast<int>(clientGroups_.size())) return nullptr;
    return qobject_cast<Lexicon*>(clientGroups_[group].data());
}

WindowTranslator* LanguageManager::groupClient(int group) const {
    if (group < 0 || group >= static_cast<int>(clientGroups_.size())) return nullptr;
    return qobject_cast<WindowTranslator*>(clientGroups_[group].data());
}

void LanguageManager::fillGroups() {
    // Groups follow the engine's client order, and clientGroups_ matches GroupCombo row for row.
    clientGroups_.clear();
    const QSignalBlocker block(GroupCombo);
    GroupCombo->clear();
    for (QObject* o : engine_->clients().components()) {
        // The built-in lexicon is never listed among the clients; when it may be translated, it is
        // added last, below.
        if (o == engine_->builtInLexicon()) continue;
        if (auto* client = qobject_cast<WindowTranslator*>(o)) {
            // A translator is listed by its window's name, so one without a window is skipped.
            if (!client->parentControl()) continue;
            clientGroups_.emplace_back(o);
            GroupCombo->addItem(client->parentControl()->objectName());
        } else if (auto* lexicon = qobject_cast<Lexicon*>(o)) {
            clientGroups_.emplace_back(o);
            GroupCombo->addItem(lexicon->key());
        }
    }
    // Only when translateLingo is on and builtInLanguageOf gives 0 for the language being edited
    // or named.
    LingoLangVisible = engine_->translateLingo && LingoEngine::builtInLanguageOf(languageName()) == 0;
    if (LingoLangVisible) {
        clientGroups_.emplace_back(engine_->builtInLexicon());
        GroupCombo->addItem(engine_->builtInLexicon()->key());
    }
    // No group is current yet; beginEditing picks the first.
    GroupCombo->setCurrentIndex(-1);
}

// Shared by editing and creating: shows the panel and Save, selects the first group (which builds
// its work and grid), and shows the flag.
void LanguageManager::beginEditing() {
    stage_ = Stage::Editing;
    AddLangButton->hide();
    LangFilesPanel->setEnabled(true);
    FinishBtn->show();
    LangListEditor->setEnabled(true);
    LRefLang->setText(SuperiorLanguage);
    if (GroupCombo->count() > 0) {
        GroupCombo->setCurrentIndex(0);
        selectGroup(0);
    }
    showFlag();
    FlagImage->show();
}

void LanguageManager::showFlag() {
    QImage flag;
    // The flag is kept as encoded bytes; empty or undecodable bytes show menuIcon(2) instead.
    if (!engine_->flagStream().isEmpty()) flag = QImage::fromData(engine_->flagStream());
    if (flag.isNull()) flag = menuIcon(2);
    // Always drawn at 32 x 32, whatever size the stored picture has.
    FlagImage->setIcon(QIcon(QPixmap::fromImage(flag.scaled(32, 32))));
}

void LanguageManager::selectGroup(int index) {
    // The group being left is saved first: storeWork puts the grid into the work copy and
    // mergeWork moves that work into the engine's stores; both reset their index to -1, so a
    // repeated call writes nothing.
    storeWork(false);
    mergeWork();
    WorkLexicon.clear();
    WorkStruct.clear();
    {
        const QSignalBlocker block(GroupCombo);
        // Set without signals, since navigate and finish call this with an index of their own.
        GroupCombo->setCurrentIndex(index);
    }
    if (Lexicon* lexicon = groupLexicon(index)) {
        LexiconMode = true;
        const QString key = lexicon->key();
        // Items above 65535 are never shown, because stored item numbers are 16 bits; items whose
        // design text is empty are skipped.
        for (int n = 0; n <= lexicon->maxItemIndex() && n <= 65535; ++n) {
            if (!lexicon->isDefined(n) || lexicon->designText(n).isEmpty()) continue;
            // This language's text wins, then the reference language's, then the design text; an
            // item not yet translated therefore shows its reference text and is marked
            // untranslated.
            QString t = engine_->dataLexicon().readItem(key, n);
            if (t.isEmpty()) t = engine_->refLexicon().readItem(key, n);
            if (t.isEmpty()) t = lexicon->designText(n);
            WorkLexicon.write(static_cast<uint16_t>(n), t);
        }
        {
            const QSignalBlocker block(ObjectCombo);
            ObjectCombo->clear();
        }
        // A lexicon has no objects, so navigation moves only between groups.
        ObjectCombo->setEnabled(false);
        LItem->setText(QStringLiteral("-/-"));
        DontTransBtn->setEnabled(false);
        fillGrid();
        return;
    }
    LexiconMode = false;
    ObjectCombo->setEnabled(true);
    if (WindowTranslator* client = groupClient(index)) {
        // Every design line is copied; its text comes from this language's data when present, else
        // from the reference, else the design text stays.
        const ComponentStructure& design = client->designStruct;
        for (int i = 0; i < design.count(); ++i) {
            StructLine line = design.getLine(i);
            const int d =
                engine_->dataStruct().findLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
            if (d >= 0) {
                const StructLine own = engine_->dataStruct().getLine(d);
                line.Text = own.Text;
                // ChangedInEditor makes mergeWork write the line back, so lines already in the
                // data store are kept even when they are not touched.
                line.Changeable = own.Changeable | StructLine::ChangedInEditor;
            } else {
                const int s =
                    engine_->refStruct().findLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
                if (s >= 0) {
                    const StructLine ref = engine_->refStruct().getLine(s);
                    line.Text = ref.Text;
                    // Reference lines are not marked, so mergeWork writes them only after they are
                    // edited.
                    line.Changeable = ref.Changeable;
                }
            }
            WorkStruct.addLine(line);
        }
    }
    DontTransBtn->setEnabled(true);
    rebuildObjects();
    // With no object to show, fillGrid runs with CurrentObject -1 and leaves the grid empty.
    if (ObjectCombo->count() > 0)
        selectObject(0);
    else
        fillGrid();
}

void LanguageManager::rebuildObjects() {
    // Each name is listed once, only names with at least one Translated line are listed, and the
    // list is sorted.
    QStringList objects;
    for (int i = 0; i < WorkStruct.count(); ++i)
        if ((WorkStruct.Changeable.getWord(i) & StructLine::Translated) &&
            !objects.contains(WorkStruct.Names[i]))
            objects.append(WorkStruct.Names[i]);
    objects.sort();
    const QSignalBlocker block(ObjectCombo);
    ObjectCombo->clear();
    ObjectCombo->addItems(objects);
    ObjectCombo->setCurrentIndex(-1);
    // Untranslate needs an object to act on.
    DontTransBtn->setEnabled(!objects.isEmpty());
    LItem->setText(QStringLiteral("-/-"));
    ObjectCombo->setToolTip(QString());
}

void LanguageManager::selectObject(int index) {
    {
        const QSignalBlocker block(ObjectCombo);
        ObjectCombo->setCurrentIndex(index);
    }
    const int count = ObjectCombo->count();
    // Shows the position and the count, e.g. "2 / 5" for the second of five objects.
    LItem->setText(index >= 0 && index < count ? QStringLiteral("%1 / %2").arg(index + 1).arg(count)
                                               : QStringLiteral("-/-"));
    // The tool tip repeats the name, which a narrow box may cut off.
    ObjectCombo->setToolTip(ObjectCombo->currentText());
    fillGrid();
}

// Turns a property code and an item address into the path shown in the grid. With the code's
// display name N, "3" gives N.Item[3], "2,5" gives N[2].Item[5], "1.500" gives N[1]. followed by
// the name of code 500, and "0.Caption:Sub" gives N[0].Caption.Sub.
QString LanguageManager::propertyPath(uint16_t code, const QString& itemAddr) {
    QString path = propertyDisplayName(code);
    if (itemAddr.isEmpty()) return path;
    WordList address;
    address.rows = {itemAddr};
    const int levels = address.getLevel(0) + 1;
    for (int level = 0; level < levels; ++level) {
        const int index = address.getItemIndex(0, level);
        QString name;
        const int sub = address.getItemProperty(0, level, &name);
        const QString bracket = index >= 0 ? QStringLiteral("[%1]").arg(index) : QString();
        if (sub == NamedSubProperty) {
            path += bracket + QLatin1Char('.') + name;
        } else if (sub >= 0) {
            // Codes of 512 and above are shown as Unknown here.
            const QString shown =
                sub >= 512 ? QStringLiteral("Unknown") : propertyDisplayName(static_cast<uint16_t>(sub));
            path += bracket + QLatin1Char('.') + shown;
        } else if (levels > 1) {
            path += bracket;
            if (level == 0) path += QStringLiteral(".Item");
        } else {
            // A lone level without a sub-property reads as a list entry, .Item[3]; an address
            // without a number, such as "[*:txt]", gives just .Item.
            path += QStringLiteral(".Item") + bracket;
        }
    }
    return path;
}

void LanguageManager::fillGrid() {
    // Stores the grid into the work copy before it is emptied; this is also how the text typed for
    // one object is kept when another object is chosen.
    storeWork(false);
    CurrentGroup = GroupCombo->currentIndex();
    // Recorded now, so the next storeWork and mergeWork know which group and object the rows
    // belong to.
    CurrentObject = LexiconMode ? -1 : ObjectCombo->currentIndex();
    // Blocked so that filling triggers neither cellChanged nor rowSelected; rowSelected is run by
    // hand at the end.
    const QSignalBlocker block(LangListEditor);
    LangListEditor->setRowCount(0);
    // WorkIndexes and SourceIndexes run parallel to the rows: a lexicon row holds its item number
    // and -1, and an object row holds its WorkStruct line and its reference line, or -1 when there
    // is none.
    WorkIndexes.clear();
    SourceIndexes.clear();
    LRefText->clear();
    auto addRow = [this](const QString& left, const QString& cell, const QString& ref, bool obsolete) {
        const int row = LangListEditor->rowCount();
        LangListEditor->insertRow(row);
        auto* l = new QTableWidgetItem(left);
        // The left cell is read-only and carries the reference text, the obsolete flag and the
        // text the row was shown with.
        l->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        l->setData(RefRole, ref);
        l->setData(ObsoleteRole, obsolete);
        l->setData(StoredRole, cell);
        LangListEditor->setItem(row, 0, l);
        auto* r = new QTableWidgetItem(cell);
        r->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        LangListEditor->setItem(row, 1, r);
    };
    if (LexiconMode) {
        Lexicon* lexicon = groupLexicon(CurrentGroup);
        const QString key = lexicon ? lexicon->key() : QString();
        for (int n = 0; n <= WorkLexicon.maxIndex(); ++n) {
            if (!WorkLexicon.isIncluded(n)) continue;
            WorkIndexes.push_back(n);
            SourceIndexes.push_back(-1);
            // Lexicon rows are named Item[n], and their reference text comes from the reference
            // lexicon under the same key.
            addRow(QStringLiteral("Item[%1]").arg(n), WorkLexicon.get(n),
                   engine_->refLexicon().readItem(key, n), false);
        }
    } else if (CurrentObject >= 0) {
        const QString object = ObjectCombo->currentText();
        for (int i = 0; i < WorkStruct.count(); ++i) {
            const StructLine line = WorkStruct.getLine(i);
            // Only the chosen object's lines that are still marked Translated are shown.
            if (line.Name != object || !(line.Changeable & StructLine::Translated)) continue;
            const int s =
                engine_->refStruct().findLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
            WorkIndexes.push_back(i);
            SourceIndexes.push_back(s);
            addRow(propertyPath(line.Properties, line.ItemAddr), line.Text,
                   s >= 0 ? engine_->refStruct().Text.at(s) : QString(),
                   (line.Changeable & StructLine::Obsolete) != 0);
        }
    }
    // Tool tips are set only after every row exists, since markerText reads both cells of a row.
    for (int row = 0; row < LangListEditor->rowCount(); ++row)
        markerText(row);
    if (LangListEditor->rowCount() > 0) LangListEditor->selectRow(0);
    rowSelected();
}

void LanguageManager::markerText(int row) {
    // Gives the row's marker a text for the tool tip and the screen reader; None leaves both
    // empty.
    QTableWidgetItem* l = LangListEditor->item(row, 0);
    if (!l) return;
    int item = -1;
    switch (rowMarker(row)) {
    case Marker::Untranslated:
        item = BuiltInItem::MarkUntranslated;
        break;
    case Marker::Translated:
        item = BuiltInItem::MarkTranslated;
        break;
    case Marker::Obsolete:
        item = BuiltInItem::MarkObsolete;
        break;
    case Marker::NoReference:
        item = BuiltInItem::MarkNoReference;
        break;
    case Marker::None:
        break;
    }
    const QString meaning = item >= 0 ? text(item) : QString();
    // Blocked because setData emits itemChanged, which would lead back into cellChanged and here.
    const QSignalBlocker block(LangListEditor);
    l->setData(Qt::ToolTipRole, meaning);
    l->setData(Qt::AccessibleDescriptionRole, meaning);
}

void LanguageManager::rowSelected() {
    const int row = LangListEditor->currentRow();
    const QTableWidgetItem* l = row >= 0 ? LangListEditor->item(row, 0) : nullptr;
    // Shows the current row's reference text in full below the grid.
    LRefText->setText(l ? l->data(RefRole).toString() : QString());
}

void LanguageManager::cellChanged(QTableWidgetItem* item) {
    // Only the translation column is editable, so other changes are ignored.
    if (!item || item->column() != 1) return;
    LangModify = true;
    QTableWidgetItem* l = LangListEditor->item(item->row(), 0);
    // An obsolete row is in use again once its text changes.
    if (l && l->data(ObsoleteRole).toBool() && item->text() != l->data(StoredRole).toString()) {
        // The obsolete mark is dropped at the first edit that differs from the shown text, and
        // undoing the edit does not bring it back.
        const QSignalBlocker block(LangListEditor);
        l->setData(ObsoleteRole, false);
    }
    markerText(item->row());
    // Repaints so the marker square shows the new state at once.
    LangListEditor->viewport()->update();
}

// Obsolete wins over everything, and a lexicon item without reference text gets its own marker;
// otherwise a translation equal to its reference counts as untranslated, e.g. "Open" under the
// reference "Open".
LanguageManager::Marker LanguageManager::rowMarker(int row) const {
    const QTableWidgetItem* l = LangListEditor->item(row, 0);
    const QTableWidgetItem* r = LangListEditor->item(row, 1);
    if (!l || !r) return Marker::None;
    const QString ref = l->data(RefRole).toString();
    if (l->data(ObsoleteRole).toBool()) return Marker::Obsolete;
    if (LexiconMode && ref.isEmpty()) return Marker::NoReference;
    return r->text() == ref ? Marker::Untranslated : Marker::Translated;
}

QColor LanguageManager::markerColour(Marker marker) {
    switch (marker) {
    case Marker::Untranslated:
        return QColor(0xFF, 0xFF, 0x00);
    case Marker::Translated:
        return QColor(0x00, 0xFF, 0x00);
    case Marker::Obsolete:
        return QColor(0x00, 0x80, 0x00);
    case Marker::NoReference:
        return QColor(0x00, 0x00, 0x00);
    case Marker::None:
        break;
    }
    return {};
}

void LanguageManager::storeWork(bool untranslate) {
    // The open editor is committed first, so text still being typed is stored.
    LangListEditor->commitEditor();
    // Bounded by both counts, so a row without a matching work index is never read.
    const int rows = std::min<int>(LangListEditor->rowCount(), static_cast<int>(WorkIndexes.size()));
    if (LexiconMode) {
        if (rows > 0 && CurrentGroup >= 0) {
            for (int row = 0; row < rows; ++row) {
                const auto n = static_cast<uint16_t>(WorkIndexes[row]);
                const QString cell = LangListEditor->item(row, 1)->text();
                // A cell equal to both the reference and the work text stores empty text, which
                // mergeWork turns into removing the item: reference "Open", work "Open", cell
                // "Open" stores "", while a work text "Öffnen" overwritten with "Open" stores
                // "Open".
                const QString ref = LangListEditor->item(row, 0)->data(RefRole).toString();
                // Typing the reference text leaves an item untranslated.
                WorkLexicon.write(n, cell == ref && cell == WorkLexicon.get(n) ? QString() : cell);
            }
        }
    } else if (CurrentObject >= 0) {
        for (int row = 0; row < rows; ++row) {
            const int w = WorkIndexes[row];
            StructLine line = WorkStruct.getLine(w);
            if (untranslate) {
                // Untranslate keeps the text but drops Translated, so rebuildObjects no longer
                // lists the object while mergeWork still writes the line.
                line.Changeable = StructLine::ChangedInEditor;
            } else {
                const QString cell = LangListEditor->item(row, 1)->text();
                const QString ref = LangListEditor->item(row, 0)->data(RefRole).toString();
                const bool obsolete = LangListEditor->item(row, 0)->data(ObsoleteRole).toBool();
                // Rows still showing the reference, and obsolete rows left as they were, keep
                // their old flags.
                if (cell == ref && cell == line.Text) continue;
                if (obsolete && cell == line.Text) continue;
                line.Text = cell;
                // Every other row becomes a translation that mergeWork will write.
                line.Changeable = StructLine::Translated | StructLine::ChangedInEditor;
            }
            WorkStruct.setLine(w, line);
        }
    }
    // The grid is stored now; -1 keeps a second call from storing it again.
    CurrentObject = -1;
}

void LanguageManager::mergeWork() {
    if (CurrentGroup < 0) return;
    if (LexiconMode) {
        if (Lexicon* lexicon = groupLexicon(CurrentGroup)) {
            const QString key = lexicon->key();
            // The key's lexicon is set up before any of its items is written or removed.
            engine_->dataLexicon().newLexicon(key);
            for (int n = 0; n <= WorkLexicon.maxIndex(); ++n) {
                if (!WorkLexicon.isIncluded(n)) continue;
                const QString t = WorkLexicon.get(n);
                // Empty work text removes the item from the data lexicon, so an untranslated item
                // is not kept there.
                if (t.isEmpty())
                    engine_->dataLexicon().removeItem(key, static_cast<uint16_t>(n));
                else
                    engine_->dataLexicon().writeItem(key, static_cast<uint16_t>(n), t);
            }
        }
    } else {
        for (int i = 0; i < WorkStruct.count(); ++i) {
            const StructLine line = WorkStruct.getLine(i);
            if (!(line.Changeable & StructLine::ChangedInEditor)) continue;
            const int d =
                engine_->dataStruct().findLine(line.Name, line.Parent, line.ItemAddr, line.Properties);
            // An existing line is replaced, and a new line is added at the end, at index count().
            engine_->dataStruct().setLine(d >= 0 ? d : engine_->dataStruct().count(), line);
        }
    }
    // -1 ensures the work is merged only once before selectGroup replaces it.
    CurrentGroup = -1;
}

void LanguageManager::untranslate() {
    // Only an object of a translator group can be untranslated.
    if (LexiconMode || CurrentObject < 0) return;
    const int position = ObjectCombo->currentIndex();
    storeWork(true);
    // The object usually drops out of the list; the same position then shows the next object, or
    // the last one when it stood at the end.
    rebuildObjects();
    const int count = ObjectCombo->count();
    LangModify = true;
    if (count == 0) {
        // When no object is left, the group is selected again, which merges the untranslated lines
        // and shows an empty grid.
        selectGroup(GroupCombo->currentIndex());
        return;
    }
    selectObject(std::min(position, count - 1));
}

bool LanguageManager::hasUntranslated() const {
    // Only the rows on screen are checked, and obsolete rows count as needing work too.
    for (int row = 0; row < LangListEditor->rowCount(); ++row) {
        const Marker m = rowMarker(row);
        if (m == Marker::Untranslated || m == Marker::Obsolete) return true;
    }
    return false;
}

void LanguageManager::navigate(bool forward, bool toUntranslated) {
    if (stage_ != Stage::Editing) return;
    const int startGroup = GroupCombo->currentIndex();
    const int startObject = ObjectCombo->currentIndex();
    // One step goes to the next or previous object in the group, else into the next or previous
    // group; it gives false at either end of the groups.
    auto step = [&]() {
        const int objects = LexiconMode ? 0 : ObjectCombo->count();
        const int object = ObjectCombo->currentIndex();
        if (!LexiconMode && forward && object + 1 < objects) {
            selectObject(object + 1);
            return true;
        }
        if (!LexiconMode && !forward && object > 0) {
            selectObject(object - 1);
            return true;
        }
        const int group = GroupCombo->currentIndex() + (forward ? 1 : -1);
        if (group < 0 || group >= GroupCombo->count()) return false;
        selectGroup(group);
        // Stepping back into a group lands on its last object, since selectGroup shows the first.
        if (!forward && !LexiconMode && ObjectCombo->count() > 1) selectObject(ObjectCombo->count() - 1);
        return true;
    };
    while (true) {
        if (!step()) {
            // Without Shift, reaching the end of the groups simply stops.
            if (!toUntranslated) return;
            // Nothing further is untranslated: back to where the search began.
            if (GroupCombo->currentIndex() != startGroup) selectGroup(startGroup);
            if (!LexiconMode && startObject >= 0 && ObjectCombo->currentIndex() != startObject)
                selectObject(startObject);
            tell(text(BuiltInItem::NotFound), QMessageBox::Information);
            return;
        }
        // With Shift, the steps repeat until the grid shows an untranslated or obsolete row.
        if (!toUntranslated || hasUntranslated()) return;
    }
}

void LanguageManager::importFlag() {
    if (stage_ != Stage::Editing) return;
    QString path;
    if (ChoosePicture) {
        // When set, ChoosePicture replaces the file dialog.
        path = ChoosePicture();
    } else {
        QFileDialog dialog(this, text(BuiltInItem::ImportFlag));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QStringLiteral("*.png *.bmp *.ico *.jpg *.jpeg *.gif *.xpm"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty()) return;
    // Checked before decoding: a picture bomb or a huge file costs nothing.
    QImage picture;
    const QFileInfo info(path);
    if (info.isFile() && info.size() <= MaxPictureFileBytes) {
        QImageReader reader(path);
        // The reader takes the size from the file's header without decoding it, and a picture
        // whose size is unknown is refused.
        const QSize size = reader.size();
        if (size.isValid() && qint64{size.width()} * size.height() <= MaxPicturePixels)
            picture = reader.read();
    }
    if (picture.isNull()) {
        tell(text(BuiltInItem::BadPicture), QMessageBox::Warning);
        return;
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    // The picture is converted by flagPicture and kept as BMP bytes no larger than MaxFlagBytes,
    // the same limit a read of a language file keeps.
    if (!LingoEngine::flagPicture(picture).save(&buffer, "BMP") || bmp.size() > MaxFlagBytes) {
        tell(text(BuiltInItem::BadPicture), QMessageBox::Warning);
        return;
    }
    // The flag stays in the engine until Save writes it with the language.
    engine_->flagStream() = bmp;
    LangModify = true;
    showFlag();
}

void LanguageManager::removeFlag() {
    if (stage_ != Stage::Editing) return;
    // The flag is removed only after the user confirms.
    if (!ask(text(BuiltInItem::EraseFlag))) return;
    engine_->flagStream().clear();
    LangModify = true;
    showFlag();
}

void LanguageManager::finish() {
    if (stage_ != Stage::Editing) return;
    // The place on screen is remembered before storeWork and mergeWork reset it.
    const int group = GroupCombo->currentIndex();
    const int object = LexiconMode ? -1 : ObjectCombo->currentIndex();
    storeWork(false);
    mergeWork();
    if (!engine_->saveEditedLanguage(languageName(), SuperiorLanguage, targetFile_)) {
        // The engine said why. The work is in the stores now: it comes back
        // on screen as it was left, and Save may be tried again.
        if (group >= 0) {
            selectGroup(group);
            if (object >= 0 && object < ObjectCombo->count()) selectObject(object);
        }
        // The work stays marked as modified, so closing still asks before dropping it.
        LangModify = true;
        return;
    }
    LangModify = false;
    accept();
}

void LanguageManager::reject() {
    // Escape and the user's own close reach this override and ask first; the manager's own
    // QDialog::reject calls bypass it.
    if (LangModify && !ask(text(BuiltInItem::CloseQuery))) return;
    QDialog::reject();
}

void LanguageManager::closeEvent(QCloseEvent* event) {
    // Only the user's own close asks. The console closes its windows when it
    // is stopped (SIGTERM at shutdown): a question then would wait for an
    // answer nobody gives and the console would never end.
    if (!event->spontaneous() && LangModify) {
        engine_->logLine(QStringLiteral("LINGO: the language manager closed as the console stops; "
                                        "its unsaved work is dropped"));
        // With LangModify false, the reject that QDialog::closeEvent runs closes without asking.
        LangModify = false;
    }
    QDialog::closeEvent(event);
}

void LanguageManager::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to the name box and the grid, never to a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Every other key, Escape among them, keeps the dialog's usual handling.
    QDialog::keyPressEvent(event);
}

bool LanguageManager::eventFilter(QObject* watched, QEvent* event) {
    // The Right arrow in a translation cell opens it with the caret at the end.
    if (watched == LangListEditor && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Right && !LangListEditor->editing()) {
        const int row = LangListEditor->currentRow();
        if (row >= 0) {
            QTableWidgetItem* cell = LangListEditor->item(row, 1);
            LangListEditor->setCurrentItem(cell);
            // editItem opens the editor at once, so indexWidget finds it at the current index.
            LangListEditor->editItem(cell);
            if (auto* line =
                    qobject_cast<QLineEdit*>(LangListEditor->indexWidget(LangListEditor->currentIndex()))) {
                line->deselect();
                // end(false) moves the caret to the end without selecting, in place of the
                // select-all that a new editor starts with.
                line->end(false);
            }
            // Consumed, so the table does not also move on to the next column.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lingo
