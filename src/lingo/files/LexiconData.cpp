/*
 * Keeps the items of every lexicon of one language behind a name lookup that ignores letter case.
 * Every lookup goes through open(). It first rebuilds the name index when names_ no longer shares
 * its data with indexedNames_, then answers from a one-name cache of the last lookup, and only
 * then from the hash. newLexicon and clear keep the index, the shared copy and the cache in step
 * themselves, so they need no rebuild afterwards.
 */
#include "lingo/files/LexiconData.h"

namespace lingo {

void LexiconData::reindex() {
    index_.clear();
    // Walks backwards so that, of names equal after case folding, the lowest position is written
    // last and kept; e.g. names "A","a" both fold to "a", which maps to 0.
    for (int i = static_cast<int>(names_.size()) - 1; i >= 0; --i) index_[names_.at(i).toCaseFolded()] = i;
    indexedNames_ = names_;
    // -2 drops the cached lookup, since positions may have moved.
    openedIndex_ = -2;
}

int LexiconData::open(const QString& name) {
    // Differing data means names_ was changed from outside and detached from the copy, so the
    // index may be stale.
    if (indexedNames_.constData() != names_.constData() || indexedNames_.size() != names_.size())
        reindex();
    // The cache compares names exactly, so another letter case falls through to the hash; a cached
    // -1 is returned as well.
    if (openedIndex_ != -2 && name == openedName_) return openedIndex_;
    const int pos = index_.value(name.toCaseFolded(), -1);
    openedName_ = name;
    // A position past the end of lexicons_ (the two lists out of step) counts as absent.
    openedIndex_ = pos >= 0 && static_cast<size_t>(pos) < lexicons_.size() ? pos : -1;
    return openedIndex_;
}

void LexiconData::newLexicon(const QString& name) {
    // A name already present in any letter case makes this a no-op, so no duplicate is added.
    if (open(name) >= 0) return;
    indexedNames_ = QStringList(); // so that the append does not copy the list
    names_.append(name);
    lexicons_.push_back(std::make_unique<IndexedItems>(name));
    const int pos = static_cast<int>(names_.size() - 1);
    index_.insert(name.toCaseFolded(), pos);
    indexedNames_ = names_;
    openedName_ = name;
    openedIndex_ = pos;
}

void LexiconData::writeItem(const QString& name, uint16_t n, const QString& text) {
    const int i = open(name);
    if (i >= 0) lexicons_[static_cast<size_t>(i)]->write(n, text);
}

void LexiconData::removeItem(const QString& name, uint16_t n) {
    const int i = open(name);
    if (i >= 0) lexicons_[static_cast<size_t>(i)]->remove(n);
}

QString LexiconData::readItem(const QString& name, int n) {
    const int i = open(name);
    return i >= 0 ? lexicons_[static_cast<size_t>(i)]->get(n) : QString();
}

void LexiconData::clear() {
    names_.clear();
    lexicons_.clear();
    // Also resets the cache to -2; the cached name is cleared just after.
    reindex();
    openedName_.clear();
}

int LexiconData::itemsCount(const QString& name) {
    const int i = open(name);
    return i >= 0 ? lexicons_[static_cast<size_t>(i)]->count() : 0;
}

QString LexiconData::lexiconName(int position) const {
    return position >= 0 && position < lexiconCount() ? names_.at(position) : QString();
}

int LexiconData::maxItemNumber(const QString& name) {
    const int i = open(name);
    return i >= 0 ? lexicons_[static_cast<size_t>(i)]->maxIndex() : -1;
}

bool LexiconData::isIncluded(const QString& name, int n) {
    const int i = open(name);
    return i >= 0 && lexicons_[static_cast<size_t>(i)]->isIncluded(n);
}

bool LexiconData::lexiconExists(const QString& name) {
    return open(name) >= 0;
}

const IndexedItems* LexiconData::lexiconAt(int position) const {
    return position >= 0 && static_cast<size_t>(position) < lexicons_.size()
               ? lexicons_[static_cast<size_t>(position)].get()
               : nullptr;
}

} // namespace lingo
