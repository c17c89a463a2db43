#pragma once
#include "lingo/lexicons/LingoComponent.h"

#include <QString>
#include <vector>

namespace lingo {

class LexiconView;

// Numbered texts that program code shows. The current language's text for
// an item when the language has one, else the lexicon's own.
class Lexicon : public LingoComponent {
    Q_OBJECT
public:
    using LingoComponent::LingoComponent;

    virtual QString getItem(int n) const = 0;
    virtual int maxItemIndex() const = 0;
    virtual bool isDefined(int n) const = 0;
    // The lexicon's own text of item n, whatever the language.
    virtual QString designText(int n) const = 0;
    // "«#n;": a link to item n inside a longer text.
    QString getLink(int n) const;
    // The text with every well-formed link replaced by its item ("???" for
    // an item the lexicon does not define).
    QString completeString(const QString& text) const;
    // Where the language file keeps this lexicon's texts: the owner's name,
    // ".", the lexicon's name (the owner's name alone without one).
    QString key() const;

    // The engine's text for item n (empty when none or without an engine).
    QString engineText(int n) const;

    void addSlave(LexiconView* slave);
    void removeSlave(LexiconView* slave);
    // Slaves retranslate in order, then languageChanged is emitted.
    void applyLanguage() override;

private:
    std::vector<LexiconView*> slaves_;
};

} // namespace lingo
