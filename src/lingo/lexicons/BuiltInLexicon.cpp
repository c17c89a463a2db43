/*
 * Gives the engine's own texts as program code defined them, and the language file's version only
 * when a living engine asks for translated own texts.
 */
#include "lingo/lexicons/BuiltInLexicon.h"

namespace lingo {

QString BuiltInLexicon::getItem(int n) const {
    const LingoHost* h = host();
    if (h && h->translatesOwnTexts()) return ProgrammableLexicon::getItem(n);
    return designText(n);
}

} // namespace lingo
