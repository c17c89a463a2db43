/*
 * Keeps a component's link to one engine: it registers with the engine it follows, leaves it on a
 * change or on destruction, and tells listeners after each switch. host() goes through the
 * QPointer, so once the engine object is gone, neither the destructor nor setLingoEngine calls it.
 */
#include "lingo/lexicons/LingoComponent.h"

namespace lingo {

LingoComponent::LingoComponent(QObject* owner) : QObject(owner) {}

LingoComponent::~LingoComponent() {
    if (LingoHost* h = host()) h->unregisterClient(this);
}

void LingoComponent::setLingoEngine(LingoHost* engine) {
    if (host() == engine) return;
    if (LingoHost* h = host()) h->unregisterClient(this);
    host_ = engine;
    hostObject_ = engine ? engine->hostObject() : nullptr;
    if (engine) engine->registerClient(this);
}

void LingoComponent::applyLanguage() {
    emit languageChanged();
}

} // namespace lingo
