/*
 * Maps 16-bit item numbers to texts through ItemPointer, whose entry n is the position of item n's
 * text in Items, with 0 meaning undefined. Items[0] is a placeholder that clear() creates, so
 * position 0 never holds a real text. write overwrites a defined item in place. add always appends
 * a new text and repoints the number, so removed or replaced texts stay in Items as unused slots.
 */
#include "lingo/files/IndexedItems.h"

namespace lingo {

QString IndexedItems::get(int n) const {
    if (!isIncluded(n)) return {};
    return Items.at(ItemPointer[static_cast<size_t>(n)]);
}

// The fields are open to the editor: a pointer that leads nowhere counts as undefined.
bool IndexedItems::isIncluded(int n) const {
    // Checks the number against both MaxAddress and the pointer vector, and the position against
    // Items.
    if (n < 0 || n > MaxAddress || static_cast<size_t>(n) >= ItemPointer.size()) return false;
    const int at = ItemPointer[static_cast<size_t>(n)];
    return at > 0 && at < Items.size();
}

void IndexedItems::add(uint16_t n, const QString& text) {
    // New pointer slots start at 0, so numbers skipped on the way stay undefined.
    if (n >= ItemPointer.size()) ItemPointer.resize(size_t{n} + 1, 0);
    if (n > MaxAddress) MaxAddress = n;
    Items.append(text);
    // On a number already defined, the old text stays in Items unused and only the pointer moves.
    ItemPointer[n] = static_cast<int>(Items.size() - 1);
}

void IndexedItems::write(uint16_t n, const QString& text) {
    if (isIncluded(n))
        Items[ItemPointer[n]] = text;
    else
        add(n, text);
}

void IndexedItems::remove(uint16_t n) {
    if (!isIncluded(n)) return;
    // The slot is emptied but not removed, so count() is unchanged.
    Items[ItemPointer[n]].clear();
    ItemPointer[n] = 0;
}

void IndexedItems::clear() {
    MaxAddress = 0;
    // One undefined pointer and the placeholder text restore the state every other method relies
    // on.
    ItemPointer.assign(1, 0);
    Items = QStringList{QString()};
}

} // namespace lingo
