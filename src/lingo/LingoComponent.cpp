#include "lingo/LingoComponent.h"

#include "lingo/LingoEngine.h"

namespace lingo {

LingoComponent::LingoComponent(QObject* owner) : QObject(owner) {}

LingoEngine* LingoComponent::engine() const {
    return engine_;
}

LingoComponent::~LingoComponent() {
    if (engine_) engine_->clients().UnregisterClient(this);
}

void LingoComponent::SetLingoEngine(LingoEngine* engine) {
    if (engine_ == engine) return;
    if (engine_) engine_->clients().UnregisterClient(this);
    engine_ = engine;
    if (engine_) engine_->clients().RegisterClient(this);
}

void LingoComponent::LanguageChanged() {
    if (OnChangeLanguage) OnChangeLanguage(this);
}

} // namespace lingo
