/*
 * Walks one window's named objects and, for each kind of control, reads or writes every
 * translatable text under a key of entry name, owner, item address and property code. One walk
 * serves three modes: Record fills designStruct with the texts shown at construction, Translate
 * writes the engine's text or the design text back, and Snapshot collects what is shown now for
 * keys already recorded. single handles one-text properties, lines handles indexed lists, and
 * column captions are handled inline, all gated by on(). State found in Record
 * (accessibleFollows_, accessibleCaptions_, buddiesNamed_) steers every later pass, so Record must
 * run first.
 */
#include "lingo/WindowTranslator.h"

#include "lingo/LanguageChooser.h"
#include "lingo/LingoEngine.h"
#include "lingo/TranslatableItems.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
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
#include <QMenu>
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

// ---- translation client ----

void keepUserText(QObject* object) {
    // Stored as a dynamic property, so the mark travels with the object; a null object is ignored.
    if (object) object->setProperty("lingoUserText", true);
}
bool keepsUserText(const QObject* object) {
    // False for null and for any object never marked, since an absent property converts to false.
    return object && object->property("lingoUserText").toBool();
}
void markComposite(QObject* object) {
    if (object) object->setProperty("lingoComposite", true);
}

namespace {

constexpr uint32_t bit(int n) {
    // One switch bit; n must stay below 32 for a uint32_t shift.
    return uint32_t{1} << n;
}

// A text worth translating: at least one character of code 65 or above (so
// no number, address or punctuation), and not the component's own name.
bool qualifies(const QString& text, const QString& name) {
    // Checked first, so a caption left equal to the object name is never recorded.
    if (text == name) return false;
    // Example: "12:30" holds only digits and a colon, all below 65, and is skipped; "OK" qualifies
    // at its first letter.
    for (QChar c : text)
        if (c.unicode() >= 65) return true;
    return false;
}

bool isMemo(const QObject* c) {
    // Rich edits of the lingo's own class are excluded and so get no line entries.
    return (qobject_cast<const QPlainTextEdit*>(c) || qobject_cast<const QTextEdit*>(c)) &&
           !c->inherits("lingo::LingoRichEdit");
}

bool isChooserCombo(const QObject* c) {
    return dynamic_cast<const LanguageChooser*>(c) != nullptr;
}

// A control with no caption of its own, named for a screen reader by program
// code: a panel, a picture, a memo. A field that a label names follows that
// label's caption instead.
bool namedWithoutCaption(const QObject* c, const QWidget* window) {
    const auto* w = qobject_cast<const QWidget*>(c);
    // Only a named child of the window qualifies; without an accessible name there is nothing to
    // record.
    if (!w || w == window || w->accessibleName().isEmpty()) return false;
    for (const QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() == w) return false;
    // Tested before the QFrame test because QLabel is a QFrame: only a label with no text, and not
    // a ValuedLabel, counts.
    if (const auto* l = qobject_cast<const QLabel*>(c))
        return !c->inherits("lingo::ValuedLabel") && l->text().isEmpty();
    // Memos are scroll areas, so they are accepted before the scroll-area test rejects lists,
    // tables and trees.
    if (isMemo(c)) return true;
    if (qobject_cast<const QAbstractScrollArea*>(c)) return false;
    // Otherwise frames, and widgets of exactly class QWidget (not subclasses), count.
    return qobject_cast<const QFrame*>(c) || c->metaObject() == &QWidget::staticMetaObject;
}

// Replaces line i of a memo's text.
QStringList memoLines(const QObject* c) {
    // Splitting keeps empty parts, so an empty memo yields one empty line.
    if (auto* p = qobject_cast<const QPlainTextEdit*>(c)) return p->toPlainText().split(QLatin1Char('\n'));
    if (auto* t = qobject_cast<const QTextEdit*>(c)) return t->toPlainText().split(QLatin1Char('\n'));
    return {};
}

void setMemoLines(QObject* c, const QStringList& lines) {
    if (auto* p = qobject_cast<QPlainTextEdit*>(c)) p->setPlainText(lines.join(QLatin1Char('\n')));
    if (auto* t = qobject_cast<QTextEdit*>(c)) t->setPlainText(lines.join(QLatin1Char('\n')));
}

} // namespace

LingoEngine* WindowTranslator::engine() const {
    // Null when the host object is absent or not a LingoEngine.
    return qobject_cast<LingoEngine*>(hostObject());
}

WindowTranslator::WindowTranslator(QWidget* window, LingoEngine* engine) : LingoComponent(window), window_(window) {
    setObjectName(QStringLiteral("LingoClient1"));
    // Bits 0 through pnDialogCaption, minus pnHelpKeyword and pnSimpleText; the masks below
    // likewise switch on every member up to the named one, minus those cleared.
    stringProperties_ = (bit(pnDialogCaption + 1) - 1) & ~bit(pnHelpKeyword) & ~bit(pnSimpleText);
    stringListProperties_ = bit(pnFooter + 1) - 1;
    structuredProperties_ =
        (bit(pnRadioButtons + 1) - 1) & ~bit(pnPanels) & ~bit(pnTreeItems) & ~bit(pnListItems);
    otherProperties_ = bit(cnTChart + 1) - 1;
    setLingoEngine(engine);
    // Fills designStruct and the accessible-name tables that every later Translate and Snapshot
    // pass relies on.
    processComponents(Mode::Record);
}

void WindowTranslator::ownerCreated() {
    LingoEngine* e = engine();
    // No pass when the engine is missing or not initialized, or when the design language is
    // current.
    if (e && e->isInitialized() && e->currentLanguage() != e->designLanguageName()) applyLanguage();
}

bool WindowTranslator::on(uint16_t code) const {
    // Each range indexes its own mask from zero: code StructuredBase + 2 tests bit 2 of
    // structuredProperties_.
    if (code < StringListBase) return stringProperties_ & bit(code);
    if (code < StructuredBase) return stringListProperties_ & bit(code - StringListBase);
    if (code < OtherBase) return structuredProperties_ & bit(code - StructuredBase);
    // Only 32 other codes fit in one mask; any code at or above OtherBase + 32 is off.
    if (code < OtherBase + 32) return otherProperties_ & bit(code - OtherBase);
    return false;
}

QString WindowTranslator::entryName(const QObject* component) const {
    if (!component || component == window_) return component ? component->objectName() : QString();
    QString name = component->objectName();
    // Each named composite ancestor below the window is prepended, so the outermost comes first:
    // Lock1Button inside composite GuardPanel1 gives "GuardPanel1.Lock1Button". Unnamed composites
    // and unmarked parents add nothing.
    for (const QObject* a = component->parent(); a && a != window_; a = a->parent())
        if (a->property("lingoComposite").toBool() && !a->objectName().isEmpty())
            name = a->objectName() + QLatin1Char('.') + name;
    return name;
}

std::vector<QObject*> WindowTranslator::components() const {
    std::vector<QObject*> out;
    if (!window_) return out;
    // An unnamed window is still walked but gets no entry of its own.
    if (!window_->objectName().isEmpty()) out.push_back(window_);
    // Depth first in creation order; other windows (dialogs, message boxes)
    // have clients of their own or none, so the walk stops at them.
    std::function<void(QObject*)> walk = [&](QObject* o) {
        for (QObject* c : o->children()) {
            auto* w = qobject_cast<QWidget*>(c);
            // Menus are top-level widgets yet are walked like children of this window.
            if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
            // The translator is itself a named child of the window, so it is skipped explicitly.
            if (c == this) continue;
            // Qt's own parts ("qt_tabwidget_tabbar") bear one name in every
            // widget of their kind and show their widget's texts: no entries
            // of their own, though what lies inside them (a tab widget's pages) is.
            if (!c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
                out.push_back(c);
            // Unnamed objects get no entry but are still descended into.
            walk(c);
        }
    };
    walk(window_);
    return out;
}

bool WindowTranslator::owns(const QString& ownerName, const QString& componentName) const {
    if (!window_) return false;
    if (ownerName.isEmpty()) return window_->objectName() == componentName;
    if (window_->objectName() != ownerName) return false;
    // Searching from index 1 keeps a leading dot in the name; "GuardPanel1.Lock1Button" yields
    // "GuardPanel1".
    const qsizetype dot = componentName.indexOf(QLatin1Char('.'), 1);
    const QString wanted = dot > 0 ? componentName.left(dot) : componentName;
    for (QObject* c : components())
        if (c != window_ && c->objectName() == wanted) return true;
    return false;
}

QString WindowTranslator::lookup(const QString& name, const QString& owner, const QString& itemAddr,
                             uint16_t code) {
    // Only what the window was designed with is translated: a language file
    // never puts text into a key the window did not record.
    const int designed = designStruct.findLine(name, owner, itemAddr, code);
    // Empty means no design line, and callers leave the control untouched on empty.
    if (designed < 0) return {};
    QString t;
    if (LingoEngine* e = engine()) t = e->dataStruct().lookupText(name, owner, itemAddr, code);
    // An empty engine text falls back to the design text, so a language lacking this key restores
    // the designed wording.
    return t.isEmpty() ? designStruct.getLine(designed).Text : t;
}

void WindowTranslator::single(QObject* c, const QString& name, uint16_t code, Mode mode, const QString& current,
                          const std::function<void(const QString&)>& write) {
    if (!on(code)) return;
    auto* w = qobject_cast<QWidget*>(c);
    if (mode == Mode::Snapshot) {
        // Owner is empty for the window's own key and the window's name for everything else, as
        // lookup and owns expect.
        const QString owner = c == window_ ? QString() : window_->objectName();
        // Only keys already in the design table are captured, so the snapshot never holds a key
        // designStruct lacks.
        if (designStruct.findLine(name, owner, QString(), code) >= 0)
            snapshot_.addLine({name, owner, current, code, QString(), StructLine::Translated});
        return;
    }
    if (mode == Mode::Record) {
        if (!qualifies(current, c->objectName())) return;
        const QString owner = c == window_ ? QString() : window_->objectName();
        designStruct.addLine({name, owner, current, code, QString(), StructLine::Translated});
        // The first code whose text equals the accessible name wins; later matches on the same
        // control are ignored.
        if (w && w->accessibleName() == current && !accessibleFollows_.contains(name))
            accessibleFollows_.insert(name, code);
        // A label caption that is also its buddy's accessible name makes the buddy follow that
        // caption.
        if (auto* l = qobject_cast<QLabel*>(c);
            l && code == pnCaption && l->buddy() && l->buddy()->accessibleName() == current)
            buddiesNamed_.insert(name, l->buddy());
        return;
    }
    const QString t = lookup(name, c == window_ ? QString() : window_->objectName(), QString(), code);
    if (t.isEmpty()) return;
    write(t);
    // The 0xFFFF default keeps controls without a recorded follow from matching.
    if (w && accessibleFollows_.value(name, 0xFFFF) == code) w->setAccessibleName(t);
    if (code == pnCaption)
        if (QWidget* field = buddiesNamed_.value(name)) field->setAccessibleName(t);
}

void WindowTranslator::lines(QObject* c, const QString& name, uint16_t code, Mode mode,
                         const QStringList& current, const std::function<void(int, const QString&)>& write) {
    if (!on(code)) return;
    // Line entries always carry the window's name as owner, even for the window's own lists.
    const QString owner = window_->objectName();
    for (int i = 0; i < current.size(); ++i) {
        const QString addr = QString::number(i);
        if (mode == Mode::Snapshot) {
            if (designStruct.findLine(name, owner, addr, code) >= 0)
                snapshot_.addLine({name, owner, current[i], code, addr, StructLine::Translated});
            continue;
        }
        if (mode == Mode::Record) {
            // Lines are filtered one by one: with "Open", "", "Save" only addresses "0" and "2"
            // are recorded, and "Save" keeps its index.
            if (qualifies(current[i], QString()))
                designStruct.addLine({name, owner, current[i], code, addr, StructLine::Translated});
            continue;
        }
        const QString t = lookup(name, owner, addr, code);
        if (!t.isEmpty() && t != current[i]) write(i, t);
    }
    (void)c;
}

void WindowTranslator::processComponents(Mode mode) {
    // The component list is rebuilt on every pass, so controls added since the last one are walked
    // too.
    for (QObject* c : components())
        processComponent(c, mode);
}

void WindowTranslator::processComponent(QObject* c, Mode mode) {
    if (!c || c->objectName().isEmpty() || !window_) return;
    const QString name = entryName(c);
    // User-text controls skip captions, texts, lines, items and tabs, but still get hints,
    // placeholders, accessible captions and column captions.
    const bool user = keepsUserText(c);
    auto* w = qobject_cast<QWidget*>(c);

    // Caption: the first kind that matches. A control without one has its
    // accessible name in that place (below).
    const bool nameIsCaption = accessibleCaptions_.contains(name);
    if (!user && !nameIsCaption) {
        if (auto* a = qobject_cast<QAction*>(c)) {
            if (!a->isSeparator())
                single(c, name, pnCaption, mode, a->text(), [a](const QString& t) { a->setText(t); });
        } else if (auto* m = qobject_cast<QMenu*>(c)) {
            single(c, name, pnCaption, mode, m->title(), [m](const QString& t) { m->setTitle(t); });
        } else if (auto* l = qobject_cast<QLabel*>(c); l && !c->inherits("lingo::ValuedLabel")) {
            single(c, name, pnCaption, mode, l->text(), [l](const QString& t) { l->setText(t); });
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            single(c, name, pnCaption, mode, b->text(), [b](const QString& t) { b->setText(t); });
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            single(c, name, pnCaption, mode, g->title(), [g](const QString& t) { g->setTitle(t); });
        } else if (w && w == window_) {
            single(c, name, pnCaption, mode, w->windowTitle(),
                   [w](const QString& t) { w->setWindowTitle(t); });
        }
    }

    // Hints.
    if (auto* a = qobject_cast<QAction*>(c)) {
        QString text = a->text();
        // Example: caption "&Open" with tool tip "Open" matches and records no hint of its own.
        text.remove(QLatin1Char('&'));
        if (a->toolTip() != text)
            single(c, name, pnHint, mode, a->toolTip(), [a](const QString& t) { a->setToolTip(t); });
    } else if (auto* tray = qobject_cast<QSystemTrayIcon*>(c)) {
        single(c, name, pnHint, mode, tray->toolTip(), [tray](const QString& t) { tray->setToolTip(t); });
    } else if (w) {
        single(c, name, pnHint, mode, w->toolTip(), [w](const QString& t) { w->setToolTip(t); });
    }

    // Placeholder texts.
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        single(c, name, pnTextHint, mode, e->placeholderText(),
               [e](const QString& t) { e->setPlaceholderText(t); });
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(c)) {
        single(c, name, pnTextHint, mode, p->placeholderText(),
               [p](const QString& t) { p->setPlaceholderText(t); });
    } else if (auto* te = qobject_cast<QTextEdit*>(c)) {
        single(c, name, pnTextHint, mode, te->placeholderText(),
               [te](const QString& t) { te->setPlaceholderText(t); });
    }

    if (!user) {
        // Text of an edit or an editable combo box.
        if (auto* e = qobject_cast<QLineEdit*>(c)) {
            single(c, name, pnText, mode, e->text(), [e](const QString& t) { e->setText(t); });
        } else if (auto* cb = qobject_cast<QComboBox*>(c); cb && cb->isEditable() && !isChooserCombo(c)) {
            single(c, name, pnText, mode, cb->currentText(), [cb](const QString& t) { cb->setEditText(t); });
        }
        // The name part of a label that shows a value behind it.
        if (c->inherits("lingo::ValuedLabel")) {
            single(c, name, pnValueName, mode, c->property("ValueName").toString(),
                   [c](const QString& t) { c->setProperty("ValueName", t); });
        }
        // Lines of a memo.
        if (isMemo(c)) {
            lines(c, name, lingo::code(pnLines), mode, memoLines(c), [c](int i, const QString& t) {
                // Re-read on every write, so lines written earlier in the same pass are kept; an
                // index past the end is ignored.
                QStringList l = memoLines(c);
                if (i < l.size()) l[i] = t;
                setMemoLines(c, l);
            });
        }
        // Items of a list, a combo box or a radio group.
        if (auto* lw = qobject_cast<QListWidget*>(c)) {
            QStringList items;
            for (int i = 0; i < lw->count(); ++i)
                items.append(lw->item(i)->text());
            lines(c, name, lingo::code(pnItems), mode, items, [lw](int i, const QString& t) {
                if (i < lw->count()) lw->item(i)->setText(t);
            });
        } else if (auto* cb = qobject_cast<QComboBox*>(c); cb && !isChooserCombo(c)) {
            QStringList items;
            for (int i = 0; i < cb->count(); ++i)
                items.append(cb->itemText(i));
            lines(c, name, lingo::code(pnItems), mode, items, [cb](int i, const QString& t) {
                if (i < cb->count()) cb->setItemText(i, t);
            });
        } else if (auto* li = dynamic_cast<TranslatableItems*>(c)) {
            lines(c, name, lingo::code(pnItems), mode, li->lingoItems(),
                  [li](int i, const QString& t) { li->setLingoItem(i, t); });
        }
        // Tabs.
        QTabBar* bar = qobject_cast<QTabBar*>(c);
        // A tab widget's own bar is named qt_ and gets no entry, so its tabs are keyed under the
        // tab widget.
        if (auto* tw = qobject_cast<QTabWidget*>(c)) bar = tw->tabBar();
        if (bar) {
            QStringList tabs;
            for (int i = 0; i < bar->count(); ++i)
                tabs.append(bar->tabText(i));
            lines(c, name, lingo::code(pnTabs), mode, tabs, [bar](int i, const QString& t) {
                if (i < bar->count()) bar->setTabText(i, t);
            });
        }
    }

    // The accessible name of a control without a caption, unless it reads
    // as one of the texts just recorded (and follows that one).
    if (mode == Mode::Record && !nameIsCaption && !accessibleFollows_.contains(name) &&
        namedWithoutCaption(c, window_)) {
        // Reached only in Record, and only when no caption line exists under this key, so a
        // caption-less control gets its accessible name recorded once as its pnCaption.
        const QString owner = c == window_ ? QString() : window_->objectName();
        if (designStruct.findLine(name, owner, QString(), pnCaption) < 0) accessibleCaptions_.insert(name);
    }
    // Runs in every mode once the name is listed, so in Record the accessible name is recorded
    // right after being chosen.
    if (w && accessibleCaptions_.contains(name))
        single(c, name, pnCaption, mode, w->accessibleName(),
               [w](const QString& t) { w->setAccessibleName(t); });

    // Column captions of tables and trees: "i.0".
    if (on(lingo::code(pnListColumns))) {
        // Left empty for other kinds; count stays 0 so the loop below does nothing.
        std::function<QString(int)> get;
        std::function<void(int, const QString&)> set;
        int count = 0;
        if (auto* t = qobject_cast<QTableWidget*>(c)) {
            count = t->columnCount();
            get = [t](int i) {
                // A column without a header item reads as empty and so is never recorded.
                return t->horizontalHeaderItem(i) ? t->horizontalHeaderItem(i)->text() : QString();
            };
            set = [t](int i, const QString& s) {
                if (t->horizontalHeaderItem(i)) t->horizontalHeaderItem(i)->setText(s);
            };
        } else if (auto* tr = qobject_cast<QTreeWidget*>(c)) {
            count = tr->columnCount();
            get = [tr](int i) { return tr->headerItem() ? tr->headerItem()->text(i) : QString(); };
            set = [tr](int i, const QString& s) {
                if (tr->headerItem()) tr->headerItem()->setText(i, s);
            };
        }
        const uint16_t code = lingo::code(pnListColumns);
        const QString owner = window_->objectName();
        for (int i = 0; i < count; ++i) {
            // Column i is addressed "i.0", e.g. the third column as "2.0".
            const QString addr = QString::number(i) + QStringLiteral(".0");
            // Same three modes as lines, but Translate writes every found text, even one equal to
            // what the header shows.
            if (mode == Mode::Snapshot) {
                if (designStruct.findLine(name, owner, addr, code) >= 0)
                    snapshot_.addLine({name, owner, get(i), code, addr, StructLine::Translated});
            } else if (mode == Mode::Record) {
                if (qualifies(get(i), QString()))
                    designStruct.addLine({name, owner, get(i), code, addr, StructLine::Translated});
            } else if (const QString t = lookup(name, owner, addr, code); !t.isEmpty()) {
                set(i, t);
            }
        }
    }
}

bool WindowTranslator::addComponent(QObject* component, const QString& name, bool translate) {
    if (!component || !window_) return false;
    bool mine = false;
    // Any ancestor counts, so nested children qualify; the window itself does not, as the search
    // starts at the parent.
    for (QObject* a = component->parent(); a; a = a->parent())
        if (a == window_) mine = true;
    if (!mine) return false;
    // Renamed first because the key is built from the object name; an unnamed component is then
    // ignored by processComponent.
    if (!name.isEmpty()) component->setObjectName(name);
    processComponent(component, Mode::Record);
    // Record must come first, since lookup finds nothing without a design line.
    if (translate) processComponent(component, Mode::Translate);
    return true;
}

ComponentStructure WindowTranslator::shownTexts() {
    // Cleared before and after, so snapshot_ holds data only during this call and repeated calls
    // do not accumulate.
    snapshot_.clear();
    processComponents(Mode::Snapshot);
    ComponentStructure out = snapshot_;
    snapshot_.clear();
    return out;
}

void WindowTranslator::applyLanguage() {
    // Controls are rewritten before the base class handles the switch.
    processComponents(Mode::Translate);
    LingoComponent::applyLanguage();
}

} // namespace lingo
