#include "lingo/files/LexiconData.h"

namespace lingo {

void LexiconData::reindex() {
    index_.clear();
    for (int i = static_cast<int>(LexiconsNames.size()) - 1; i >= 0; --i) index_[LexiconsNames.at(i).toCaseFolded()] = i;
    indexedNames_ = LexiconsNames;
    OpenedLexiconIndex = -2;
}

int LexiconData::open(const QString& name) {
    if (indexedNames_.constData() != LexiconsNames.constData() || indexedNames_.size() != LexiconsNames.size())
        reindex();
    if (OpenedLexiconIndex != -2 && name == OpenedLexiconName) return OpenedLexiconIndex;
    const int pos = index_.value(name.toCaseFolded(), -1);
    OpenedLexiconName = name;
    OpenedLexiconIndex = pos >= 0 && static_cast<size_t>(pos) < LexiconsDatas.size() ? pos : -1;
    return OpenedLexiconIndex;
}

void LexiconData::NewLexicon(const QString& name) {
    if (open(name) >= 0) return;
    indexedNames_ = QStringList(); // so that the append does not copy the list
    LexiconsNames.append(name);
    LexiconsDatas.push_back(std::make_unique<IndexedItems>(name));
    const int pos = static_cast<int>(LexiconsNames.size() - 1);
    index_.insert(name.toCaseFolded(), pos);
    indexedNames_ = LexiconsNames;
    OpenedLexiconName = name;
    OpenedLexiconIndex = pos;
}

void LexiconData::WriteItem(const QString& name, uint16_t n, const QString& text) {
    const int i = open(name);
    if (i >= 0) LexiconsDatas[static_cast<size_t>(i)]->Write(n, text);
}

void LexiconData::RemoveItem(const QString& name, uint16_t n) {
    const int i = open(name);
    if (i >= 0) LexiconsDatas[static_cast<size_t>(i)]->Remove(n);
}

QString LexiconData::ReadItem(const QString& name, int n) {
    const int i = open(name);
    return i >= 0 ? LexiconsDatas[static_cast<size_t>(i)]->Get(n) : QString();
}

void LexiconData::Clear() {
    LexiconsNames.clear();
    LexiconsDatas.clear();
    reindex();
    OpenedLexiconName.clear();
}

int LexiconData::ItemsCount(const QString& name) {
    const int i = open(name);
    return i >= 0 ? LexiconsDatas[static_cast<size_t>(i)]->Count() : 0;
}

QString LexiconData::LexiconName(int position) const {
    return position >= 0 && position < LexiconCount() ? LexiconsNames.at(position) : QString();
}

int LexiconData::MaxItemNr(const QString& name) {
    const int i = open(name);
    return i >= 0 ? LexiconsDatas[static_cast<size_t>(i)]->MaxIndex() : -1;
}

bool LexiconData::IsIncluded(const QString& name, int n) {
    const int i = open(name);
    return i >= 0 && LexiconsDatas[static_cast<size_t>(i)]->IsIncluded(n);
}

bool LexiconData::LexiconExists(const QString& name) { return open(name) >= 0; }

const IndexedItems* LexiconData::Lexicon(int position) const {
    return position >= 0 && static_cast<size_t>(position) < LexiconsDatas.size()
               ? LexiconsDatas[static_cast<size_t>(position)].get()
               : nullptr;
}

} // namespace lingo
