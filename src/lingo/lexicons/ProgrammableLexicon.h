#pragma once
#include "lingo/files/IndexedItems.h"
#include "lingo/lexicons/Lexicon.h"

#include <cstdint>

namespace lingo {

// Items defined by program code.
class ProgrammableLexicon : public Lexicon {
    Q_OBJECT
public:
    using Lexicon::Lexicon;

    void defineItem(uint16_t n, const QString& text) { items_.write(n, text); }
    // Emits initializing, so that the owner's slots define the items
    // before the lexicon is first read.
    void initialize() { emit initializing(); }

    QString getItem(int n) const override;
    int maxItemIndex() const override { return items_.maxIndex(); }
    bool isDefined(int n) const override { return items_.isIncluded(n); }
    QString designText(int n) const override { return items_.get(n); }

private:
    IndexedItems items_;

signals:
    void initializing();
};

} // namespace lingo
