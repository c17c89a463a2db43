/*
 * Serves the engine's translated texts while translateLingo is on, otherwise the built-in design
 * text.
 */
#include "lingo/BuiltInLexicon.h"

#include "lingo/LingoEngine.h"

namespace lingo {

QString BuiltInLexicon::getItem(int n) const {
    const LingoEngine* e = engine();
    if (e && e->translateLingo) return ProgrammableLexicon::getItem(n);
    return designText(n);
}

} // namespace lingo
