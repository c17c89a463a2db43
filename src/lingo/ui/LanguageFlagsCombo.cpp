/*
 * Wires a flag-showing combo box to the shared chooser code. Engine changes go through attach,
 * user picks go through pickLanguage, and list refreshes from the engine go through refill with
 * the engine's flags.
 */
#include "lingo/ui/LanguageFlagsCombo.h"

#include "lingo/ui/ChooserSupport.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace lingo {

using namespace lingo::choosers;

// ---- LanguageFlagsCombo ----

LanguageFlagsCombo::LanguageFlagsCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(16, 16));
    setAccessibleName(ChooserName);
    // activated fires for the user's choice, not for setCurrentIndex, so only the user starts a
    // switch.
    connect(this, &QComboBox::activated, this, &LanguageFlagsCombo::picked);
}

LanguageFlagsCombo::~LanguageFlagsCombo() {
    // engine_ is a QPointer, so an engine that is already destroyed is not called.
    if (engine_) engine_->clients().unregisterClient(this);
}

void LanguageFlagsCombo::setLingoEngine(LingoEngine* engine) {
    attach(this, engine_, engine);
    // The texts stay while the icons go, since without an engine there are no flags to show.
    if (!engine)
        for (int i = 0; i < count(); ++i)
            setItemIcon(i, QIcon());
}

void LanguageFlagsCombo::changeLangList(const QStringList& languages, const QString& current,
                                        const FlagList& flags) {
    refill(this, languages, current, &flags);
}

void LanguageFlagsCombo::picked(int index) {
    pickLanguage(this, engine_, index);
}

void LanguageFlagsCombo::wheelEvent(QWheelEvent* event) {
    // Ignored, so the wheel event passes on to the parent widget instead of changing the language.
    event->ignore();
}

void LanguageFlagsCombo::keyPressEvent(QKeyEvent* event) {
    if (!openInsteadOfStepping(this, event)) QComboBox::keyPressEvent(event);
}

} // namespace lingo
