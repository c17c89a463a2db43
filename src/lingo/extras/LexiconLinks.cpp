#include "lingo/extras/LexiconLinks.h"

#include "lingo/extras/LingoRichEdit.h"
#include "lingo/lexicons/Lexicon.h"

#include <limits>

namespace lingo {

namespace {

const QString kUndefined = QStringLiteral("???");
constexpr QChar kLinkStart = LinkStart;
constexpr QChar kMarkStart = MarkStart;

// A decimal number of ASCII digits at pos, ended by ";". Returns the position
// after the ";", or -1 when there is no such number. Numbers too large for any
// list read as -2 (defined nowhere).
int readNumber(const QString& text, int pos, qint64& number) {
    const int n = static_cast<int>(text.size());
    int i = pos;
    number = 0;
    bool huge = false;
    while (i < n && text.at(i) >= u'0' && text.at(i) <= u'9') {
        number = number * 10 + (text.at(i).unicode() - u'0');
        // Past int's maximum the value restarts at 0 but the digits are still consumed, so the
        // marker's end is found; the flag then yields -2.
        if (number > std::numeric_limits<int>::max()) {
            huge = true;
            number = 0;
        }
        ++i;
    }
    // No digits, end of text, or no ';' after them: not a number. "12;" at pos gives 12 and
    // returns pos + 3.
    if (i == pos || i >= n || text.at(i) != u';') return -1;
    if (huge) number = -2;
    return i + 1;
}

QString linkText(const Lexicon* lexicon, qint64 number) {
    if (!lexicon || number < 0 || number > lexicon->maxItemIndex()) return kUndefined;
    const int n = static_cast<int>(number);
    return lexicon->isDefined(n) ? lexicon->getItem(n) : kUndefined;
}

} // namespace

// Splits a source line into runs of one style each, links completed.
std::vector<Piece> parseLine(const QString& line, const Lexicon* lexicon, bool withMarks) {
    std::vector<Piece> pieces;
    std::vector<int> before; // the styles that closing marks return to
    int style = -1;
    auto put = [&](const QString& text) {
        if (pieces.empty() || pieces.back().style != style) pieces.push_back({QString(), style});
        pieces.back().text += text;
    };
    const int n = static_cast<int>(line.size());
    int i = 0;
    while (i < n) {
        const QChar c = line.at(i);
        qint64 number = 0;
        if (c == kLinkStart && i + 1 < n && line.at(i + 1) == u'#') {
            const int next = readNumber(line, i + 2, number);
            if (next > 0) {
                put(linkText(lexicon, number));
                i = next;
                continue;
            }
        } else if (withMarks && c == kMarkStart && i + 1 < n) {
            if (line.at(i + 1) == u';') {
                style = before.empty() ? -1 : before.back();
                if (!before.empty()) before.pop_back();
                i += 2;
                continue;
            }
            if (line.at(i + 1) == u'#') {
                const int next = readNumber(line, i + 2, number);
                if (next > 0) {
                    // Beyond MaxStyleDepth the old style is not saved yet the new one applies, so
                    // a later close returns to an outer style.
                    if (static_cast<int>(before.size()) < LingoRichEdit::MaxStyleDepth)
                        before.push_back(style);
                    style = number > std::numeric_limits<int>::max() || number < 0 ? -1
                                                                                   : static_cast<int>(number);
                    i = next;
                    continue;
                }
            }
        }
        // A marker that fails to parse is kept as its literal character, and scanning resumes at
        // the next one.
        put(QString(c));
        ++i;
    }
    return pieces;
}

QString completeLinks(const QString& line, const Lexicon* lexicon) {
    if (lexicon) return lexicon->completeString(line);
    QString out;
    for (const Piece& p : parseLine(line, nullptr, false))
        out += p.text;
    return out;
}


} // namespace lingo
