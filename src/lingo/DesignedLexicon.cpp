/*
 * Keeps texts numbered in creation order, and returns an item's engine translation when one
 * exists, else its own text.
 */
#include "lingo/DesignedLexicon.h"

namespace lingo {

QString DesignedLexicon::GetItem(int n) const {
    if (!IsDefined(n)) return {};
    const QString t = EngineText(n);
    return t.isEmpty() ? items_.at(n) : t;
}

int DesignedLexicon::CreateItem(const QString& text) {
    items_.append(text);
    return static_cast<int>(items_.size()) - 1;
}

} // namespace lingo
