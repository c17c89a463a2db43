#pragma once
// The window translator: records one window's texts as designed and gives
// them the current language's texts after every switch.
#include "lingo/files/ComponentStructure.h"
#include "lingo/lexicons/LingoComponent.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace lingo {

class LingoEngine;

// Marks a control whose text, lines or items are the user's or the
// configuration's (addresses, passwords, folders, the log): it gets no design
// text and is never translated. Its tool tip and placeholder still are.
void keepUserText(QObject* object);
bool keepsUserText(const QObject* object);
// Marks a widget whose named children are its parts: their entries are
// named "widget.part".
void markComposite(QObject* object);

// Translates one window: records its texts as designed, and on every switch
// gives each of them the current language's text or the design text.
class WindowTranslator : public LingoComponent {
    Q_OBJECT
public:
    // Records the window at once: create it after the window's controls and
    // before the window's own start-up code changes their texts.
    explicit WindowTranslator(QWidget* window, LingoEngine* engine);

    // At the end of the window's start-up: a window created after a switch
    // shows the current language at once.
    void ownerCreated();

    QWidget* parentControl() const { return window_; }
    ComponentStructure designStruct;

    // Switch sets: bit n stands for the member of ordinal n.
    uint32_t stringProperties_, stringListProperties_, structuredProperties_, otherProperties_;

    // A component created after the window: named (when name is not empty),
    // recorded, and translated at once when asked. false when it is not the window's.
    bool addComponent(QObject* component, const QString& name, bool translate);
    void translate() { applyLanguage(); }
    void applyLanguage() override;

    // The entry name of a component of the window ("Label1", "GuardPanel1.Lock1Button").
    QString entryName(const QObject* component) const;
    // The window's named components in walking order (the window first).
    std::vector<QObject*> components() const;
    // What the window shows now for every key of the design table (the
    // texts the language manager and the checks compare).
    ComponentStructure shownTexts();
    // A language would let text reach this (owner, component) key.
    bool owns(const QString& ownerName, const QString& componentName) const;

private:
    // The engine this window follows, while it lives.
    LingoEngine* engine() const;
    enum class Mode { Record, Translate, Snapshot };
    void processComponents(Mode mode);
    void processComponent(QObject* c, Mode mode);
    void single(QObject* c, const QString& name, uint16_t code, Mode mode, const QString& current,
                const std::function<void(const QString&)>& write);
    void lines(QObject* c, const QString& name, uint16_t code, Mode mode, const QStringList& current,
               const std::function<void(int, const QString&)>& write);
    QString lookup(const QString& name, const QString& owner, const QString& itemAddr, uint16_t code);
    bool on(uint16_t code) const;

    QWidget* window_;
    ComponentStructure snapshot_;
    // Accessible names that read as a recorded text follow its translation.
    QHash<QString, uint16_t> accessibleFollows_;
    // Controls without a caption of their own (panels, pictures, memos):
    // their accessible name is recorded and translated as their caption.
    QSet<QString> accessibleCaptions_;
    // Labels whose caption names a field for a screen reader: the field's
    // accessible name follows the caption's translation.
    QHash<QString, QPointer<QWidget>> buddiesNamed_;
};

} // namespace lingo
