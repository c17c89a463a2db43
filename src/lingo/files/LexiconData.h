#pragma once
#include "lingo/files/IndexedItems.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace lingo {

// The strings of all lexicons of one language, by lexicon key (letter case ignored).
// A name index beside the two lists keeps a lookup from scanning every
// lexicon; a change made to names_ from outside is noticed (the list
// then no longer shares its data with the index's copy) and indexed again.
class LexiconData {
public:
    QStringList names_;
    std::vector<std::unique_ptr<IndexedItems>> lexicons_;

    void newLexicon(const QString& name);
    void writeItem(const QString& name, uint16_t n, const QString& text);
    void removeItem(const QString& name, uint16_t n);
    QString readItem(const QString& name, int n);
    void clear();
    int lexiconCount() const { return static_cast<int>(names_.size()); }
    int itemsCount(const QString& name);
    QString lexiconName(int position) const;
    int maxItemNumber(const QString& name); // -1 when absent
    bool isIncluded(const QString& name, int n);
    bool lexiconExists(const QString& name);
    // The lexicon at a position (for the writer and the editor); nullptr outside.
    const IndexedItems* lexiconAt(int position) const;

private:
    // Opens a lexicon: the cache of the last one used. -2 nothing open, -1 a failed lookup.
    int open(const QString& name);
    QString openedName_;
    int openedIndex_ = -2;
    void reindex();
    QHash<QString, int> index_; // case-folded name -> position of its first lexicon
    QStringList indexedNames_;  // shares names_' data while index_ fits it
};

} // namespace lingo
