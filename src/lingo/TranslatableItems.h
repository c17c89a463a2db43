#pragma once
#include <QString>
#include <QStringList>

namespace lingo {

// A widget whose list of items is translated line by line though it is no
// list widget (a radio group's choices).
class TranslatableItems {
public:
    virtual ~TranslatableItems() = default;
    virtual QStringList LingoItems() const = 0;
    virtual void SetLingoItem(int index, const QString& text) = 0;
};

} // namespace lingo
