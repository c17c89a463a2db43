#pragma once
#include "lingo/Lexicon.h"
#include "lingo/files/IndexedItems.h"

#include <cstdint>
#include <functional>

namespace lingo {

// Items defined by program code.
class ProgrammableLexicon : public Lexicon {
    Q_OBJECT
public:
    using Lexicon::Lexicon;

    void DefineItem(uint16_t n, const QString& text) { items_.Write(n, text); }
    // Stored and called at once, so that the handler can define the items.
    void SetOnInitialization(std::function<void(QObject* sender)> handler);

    QString GetItem(int n) const override;
    int MaxItemIndex() const override { return items_.MaxIndex(); }
    bool IsDefined(int n) const override { return items_.IsIncluded(n); }
    QString DesignText(int n) const override { return items_.Get(n); }

private:
    IndexedItems items_;
    std::function<void(QObject*)> onInitialization_;
};

} // namespace lingo
