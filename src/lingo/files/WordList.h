#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace lingo {

// Plain decimal digits (no sign) as a number no larger than limit.
std::optional<qint64> plainNumber(QStringView text, qint64 limit);

// A text list that stores 16-bit unsigned numbers as decimal text; also holds
// item addresses as plain text and reads their levels.
class WordList {
public:
    QStringList rows;

    int count() const { return static_cast<int>(rows.size()); }
    void clear() { rows.clear(); }
    void addWord(uint16_t value);
    // The row's text as a number; text that is no number (or a row outside) reads as 0.
    uint16_t getWord(int index) const;
    int indexOfWord(uint16_t value) const; // -1 when absent
    // Replaces a row; an index at or beyond the end does nothing.
    void rewriteWord(int index, uint16_t value);

    // Item addresses ("3", "2,5", "1.500", "0.Caption:Sub", "[*:txt]"):
    // the number of "," in the row; the number before the "." of a level
    // (-1 when none); the sub-property code of a level (499 for a named one,
    // whose name comes back in *name with ":" turned into ".", empty when the
    // name has no character of code 65 or above).
    int getLevel(int row) const;
    int getItemIndex(int row, int level) const;
    int getItemProperty(int row, int level, QString* name = nullptr) const;
};

} // namespace lingo
