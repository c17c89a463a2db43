#pragma once
#include "lingo/LingoComponent.h"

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

    virtual QString GetItem(int n) const = 0;
    virtual int MaxItemIndex() const = 0;
    virtual bool IsDefined(int n) const = 0;
    // The lexicon's own text of item n, whatever the language.
    virtual QString DesignText(int n) const = 0;
    // "«#n;": a link to item n inside a longer text.
    QString GetLink(int n) const;
    // The text with every well-formed link replaced by its item ("???" for
    // an item the lexicon does not define).
    QString CompleteString(const QString& text) const;
    // Where the language file keeps this lexicon's texts: the owner's name,
    // ".", the lexicon's name (the owner's name alone without one).
    QString Key() const;

    // The engine's text for item n (empty when none or without an engine).
    QString EngineText(int n) const;

    void AddSlave(LexiconView* slave);
    void RemoveSlave(LexiconView* slave);
    // Slaves retranslate in order, then OnChangeLanguage fires.
    void LanguageChanged() override;

private:
    std::vector<LexiconView*> slaves_;
};

} // namespace lingo
