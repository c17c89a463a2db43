/*
 * A text-only language chooser: it fills itself from the engine's language list and, on an entry
 * the user activates, asks the engine to switch through the shared chooser helpers.
 */
#include "lingo/extras/LanguageCombo.h"

#include "lingo/ui/ChooserSupport.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace lingo {

using namespace lingo::choosers;

// ---- LanguageCombo ----

LanguageCombo::LanguageCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setAccessibleName(ChooserName);
    connect(this, &QComboBox::activated, this, &LanguageCombo::picked);
}

LanguageCombo::~LanguageCombo() {
    // The engine pointer is guarded, so a destroyed engine is not touched.
    if (engine_) engine_->clients().unregisterClient(this);
}

void LanguageCombo::setLingoEngine(LingoEngine* engine) {
    attach(this, engine_, engine);
}

void LanguageCombo::setStyleCombo(ComboStyle style) {
    style_ = style;
    setEditable(false);
}

void LanguageCombo::changeLangList(const QStringList& languages, const QString& current, const FlagList&) {
    refill(this, languages, current, nullptr);
}

void LanguageCombo::picked(int index) {
    pickLanguage(this, engine_, index);
}

void LanguageCombo::wheelEvent(QWheelEvent* event) {
    // Ignored, so the wheel never changes the language; the event goes on to the parent.
    event->ignore();
}

void LanguageCombo::keyPressEvent(QKeyEvent* event) {
    if (!openInsteadOfStepping(this, event)) QComboBox::keyPressEvent(event);
}

} // namespace lingo
