/*
 * Gives gtest readable output for QString and StructLine and flattens the stores into plain
 * vectors, so whole tables compare and print in one assertion. entries copies every line of a
 * ComponentStructure in order, lexicons keeps each lexicon's name with its usable items, and entry
 * builds a StructLine from narrow literals.
 */
#pragma once
// What a read left in the stores, in a form that compares and prints whole.
#include "lingo/files/LanguageFile.h"

#include <ostream>
#include <utility>
#include <vector>

// gtest finds PrintTo by argument-dependent lookup, so the QString overload sits in the global
// namespace and the StructLine one in lingo.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
namespace lingo {
inline void PrintTo(const StructLine& l, std::ostream* os) {
    *os << "{" << l.Name.toStdString() << "/" << l.Parent.toStdString() << " code " << l.Properties << " item \""
        << l.ItemAddr.toStdString() << "\" \"" << l.Text.toStdString() << "\" flags " << l.Changeable << "}";
}
} // namespace lingo

namespace lingotest {
using namespace lingo;

inline const QString kSignature = QStringLiteral("[YOX_]");

inline std::vector<StructLine> entries(const ComponentStructure& data) {
    std::vector<StructLine> out;
    for (int i = 0; i < data.count(); ++i)
        out.push_back(data.getLine(i));
    return out;
}

// Lexicon name -> its defined items with text, ascending (what a file can carry).
using Items = std::vector<std::pair<int, QString>>;
using Lexicons = std::vector<std::pair<QString, Items>>;
inline Lexicons lexicons(const LexiconData& data) {
    Lexicons out;
    for (int p = 0; p < data.lexiconCount(); ++p) {
        const IndexedItems* lex = data.lexiconAt(p);
        Items items;
        // Indices run from 0 to maxIndex inclusive; an item that was removed, or is still included
        // but has empty text, is left out.
        for (int n = 0; n <= lex->maxIndex(); ++n)
            if (lex->isIncluded(n) && !lex->get(n).isEmpty()) items.emplace_back(n, lex->get(n));
        out.emplace_back(data.lexiconName(p), items);
    }
    return out;
}

// Name, owner and item address are decoded as UTF-8, while the text is passed as a QString;
// arguments follow StructLine's field order, with flags becoming Changeable.
inline StructLine entry(const char* name, const char* owner, const QString& text, uint16_t code, const char* item,
                         uint16_t flags) {
    return StructLine{QString::fromUtf8(name), QString::fromUtf8(owner), text, code, QString::fromUtf8(item), flags};
}

} // namespace lingotest
