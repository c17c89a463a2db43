#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace lingo {

// Texts keyed by a 16-bit item number.
class IndexedItems {
public:
    explicit IndexedItems(QString listName = {}) : ListName(std::move(listName)) { Clear(); }

    uint16_t MaxAddress = 0;
    std::vector<int> ItemPointer; // MaxAddress + 1 elements; position of item n's text in Items, 0 = undefined
    QStringList Items;            // Items[0] is an empty placeholder
    QString ListName;

    int Count() const { return static_cast<int>(Items.size()) - 1; } // removed items still count
    int MaxIndex() const { return MaxAddress; }
    QString Get(int n) const;
    bool IsIncluded(int n) const;
    void Add(uint16_t n, const QString& text);
    void Write(uint16_t n, const QString& text);
    void Remove(uint16_t n);
    void Clear();
};

} // namespace lingo
