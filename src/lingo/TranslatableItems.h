#pragma once
#include <QString>
#include <QStringList>

namespace lingo {

// A widget whose list of items is translated line by line though it is no
// list widget (a radio group's choices).
class TranslatableItems {
public:
    virtual ~TranslatableItems() = default;
    virtual QStringList lingoItems() const = 0;
    virtual void setLingoItem(int index, const QString& text) = 0;
};

} // namespace lingo
