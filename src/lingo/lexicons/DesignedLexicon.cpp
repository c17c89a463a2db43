/*
 * Serves designed items by number, lets a non-empty engine text for the current language replace
 * an item's own text, and appends new items at the end.
 */
#include "lingo/lexicons/DesignedLexicon.h"

namespace lingo {

QString DesignedLexicon::getItem(int n) const {
    if (!isDefined(n)) return {};
    const QString t = engineText(n);
    return t.isEmpty() ? items_.at(n) : t;
}

int DesignedLexicon::createItem(const QString& text) {
    items_.append(text);
    return static_cast<int>(items_.size()) - 1;
}

} // namespace lingo
