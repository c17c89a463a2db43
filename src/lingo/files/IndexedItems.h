#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace lingo {

// Texts keyed by a 16-bit item number.
class IndexedItems {
public:
    explicit IndexedItems(QString listName = {}) : ListName(std::move(listName)) { clear(); }

    uint16_t MaxAddress = 0;
    std::vector<int> ItemPointer; // MaxAddress + 1 elements; position of item n's text in Items, 0 = undefined
    QStringList Items;            // Items[0] is an empty placeholder
    QString ListName;

    int count() const { return static_cast<int>(Items.size()) - 1; } // removed items still count
    int maxIndex() const { return MaxAddress; }
    QString get(int n) const;
    bool isIncluded(int n) const;
    void add(uint16_t n, const QString& text);
    void write(uint16_t n, const QString& text);
    void remove(uint16_t n);
    void clear();
};

} // namespace lingo
