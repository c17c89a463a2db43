/*
 * Holds items that program code defines by number; engine text for an item, when not empty,
 * replaces the defined text.
 */
#include "lingo/ProgrammableLexicon.h"

namespace lingo {

void ProgrammableLexicon::SetOnInitialization(std::function<void(QObject*)> handler) {
    onInitialization_ = std::move(handler);
    if (onInitialization_) onInitialization_(this);
}

QString ProgrammableLexicon::GetItem(int n) const {
    const QString t = EngineText(n);
    return t.isEmpty() ? items_.Get(n) : t;
}

} // namespace lingo
