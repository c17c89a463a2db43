/*
 * Keeps a non-visual component registered with at most one engine's client registry, and signals
 * once it has taken a new language.
 */
#include "lingo/LingoComponent.h"

#include "lingo/LingoEngine.h"

namespace lingo {

LingoComponent::LingoComponent(QObject* owner) : QObject(owner) {}

LingoEngine* LingoComponent::engine() const {
    return engine_;
}

LingoComponent::~LingoComponent() {
    if (engine_) engine_->clients().unregisterClient(this);
}

void LingoComponent::setLingoEngine(LingoEngine* engine) {
    // Same engine: early return, so there is no duplicate registration.
    if (engine_ == engine) return;
    if (engine_) engine_->clients().unregisterClient(this);
    engine_ = engine;
    if (engine_) engine_->clients().registerClient(this);
}

void LingoComponent::applyLanguage() {
    emit languageChanged();
}

} // namespace lingo
