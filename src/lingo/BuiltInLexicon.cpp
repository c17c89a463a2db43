#include "lingo/BuiltInLexicon.h"

#include "lingo/LingoEngine.h"

namespace lingo {

QString BuiltInLexicon::GetItem(int n) const {
    const LingoEngine* e = engine();
    if (e && e->TranslateLingo) return ProgrammableLexicon::GetItem(n);
    return DesignText(n);
}

} // namespace lingo
