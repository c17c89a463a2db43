#pragma once
#include "lingo/lexicons/Lexicon.h"

#include <QStringList>

namespace lingo {

// Items typed in when the window was designed, numbered from 0.
class DesignedLexicon : public Lexicon {
    Q_OBJECT
public:
    using Lexicon::Lexicon;

    void setItems(const QStringList& items) { items_ = items; }
    const QStringList& items() const { return items_; }

    // A number outside the items gives empty text, so a caller's slip never
    // brings the console down.
    QString getItem(int n) const override;
    int maxItemIndex() const override { return static_cast<int>(items_.size()) - 1; }
    bool isDefined(int n) const override { return n >= 0 && n < items_.size(); }
    QString designText(int n) const override { return isDefined(n) ? items_.at(n) : QString(); }
    // Appends an item; the result is its number.
    int createItem(const QString& text);

private:
    QStringList items_;
};

} // namespace lingo
