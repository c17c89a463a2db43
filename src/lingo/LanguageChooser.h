#pragma once
#include <QString>
#include <QStringList>

namespace lingo {

class FlagList;

// A control that shows the engine's language list and switches the language
// when the user picks an entry.
class LanguageChooser {
public:
    virtual ~LanguageChooser() = default;
    // The engine's list (languages and the manager's entries), the current
    // language and one flag per list position.
    virtual void changeLangList(const QStringList& languages, const QString& current,
                                const FlagList& flags) = 0;
};

} // namespace lingo
