#pragma once
// What the language choosers share: filling the list from the engine,
// joining an engine's registry, a pick, and the keys of a closed list.
#include "lingo/FlagList.h"
#include "lingo/LingoEngine.h"

#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>

class QKeyEvent;

namespace lingo::choosers {

// The accessible name every chooser carries.
inline const QString ChooserName = QStringLiteral("Language");

int positionOf(const QComboBox* box, const QString& language);
// Rows are updated in place rather than cleared, so an open popup does not
// collapse under the user. Signals stay blocked: a refill is never a pick.
void refill(QComboBox* box, const QStringList& languages, const QString& current, const FlagList* flags);

template <class Chooser> void attach(Chooser* self, QPointer<LingoEngine>& slot, LingoEngine* engine) {
    if (slot != engine) {
        if (slot) slot->clients().unregisterClient(self);
        slot = engine;
        if (engine) engine->clients().registerClient(self);
    }
    if (engine) self->changeLangList(engine->menuList(), engine->currentLanguage(), engine->flags());
}

template <class Chooser> void pickLanguage(Chooser* self, const QPointer<LingoEngine>& engine, int index) {
    if (!engine || index < 0 || index >= self->count()) return;
    const QString caption = self->itemText(index);
    const QPointer<Chooser> alive(self);
    if (!engine->pickLanguage(caption)) return; // the language on screen, nothing to change
    if (!alive) return; // a handler of the switch closed the window
    // A refused or failed switch leaves another language current than the one
    // picked. The engine's rebuild normally puts it back on show; this holds
    // even when no rebuild reached the chooser.
    if (engine) {
        const QSignalBlocker block(self);
        self->setCurrentIndex(positionOf(self, engine->currentLanguage()));
    }
    emit self->languagePicked();
}

// The keys that step through a closed combo box (each step a pick there)
// open its list instead, where the same keys only move the highlight; a typed
// letter looks for an entry in the opened list. true when the key was taken.
bool openInsteadOfStepping(QComboBox* box, QKeyEvent* event);

} // namespace lingo::choosers
