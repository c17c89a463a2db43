/*
 * Gives an item the engine's text when there is one, and otherwise the text that program code
 * defined.
 */
#include "lingo/lexicons/ProgrammableLexicon.h"

namespace lingo {

QString ProgrammableLexicon::getItem(int n) const {
    const QString t = engineText(n);
    return t.isEmpty() ? items_.get(n) : t;
}

} // namespace lingo
