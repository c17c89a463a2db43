/*
 * Reads and writes the decimal rows of a WordList as 16-bit numbers, and splits item-address rows
 * into comma-separated levels. Each level is an optional item number before a "." and a
 * sub-property after it. plainNumber is the digit parser behind every numeric read, so each read
 * refuses signs, spaces and values above its limit rather than wrapping. The level readers share
 * addressLevel, which walks the commas of the row again on each call.
 */
#include "lingo/files/WordList.h"

#include "lingo/files/PropertyCodes.h"

#include <limits>

namespace lingo {

namespace {
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
} // namespace

// Stops as soon as the running value passes limit, so v never exceeds limit * 10 + 9 and cannot
// overflow qint64 even with the int limit; "65536" with limit 65535 fails at its last digit, while
// "" and "12a" fail outright.
std::optional<qint64> plainNumber(QStringView text, qint64 limit) {
    if (text.isEmpty()) return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
        if (v > limit) return std::nullopt;
    }
    return v;
}

void WordList::addWord(uint16_t value) {
    rows.append(QString::number(value));
}

uint16_t WordList::getWord(int index) const {
    if (index < 0 || index >= count()) return 0;
    QStringView text(rows.at(index));
    // A single leading "+" is accepted ("+7" reads 7); any other sign or text reads 0, the same
    // value a stored 0 gives.
    if (text.startsWith(u'+')) text = text.mid(1);
    return static_cast<uint16_t>(plainNumber(text, 65535).value_or(0));
}

int WordList::indexOfWord(uint16_t value) const {
    return static_cast<int>(rows.indexOf(QString::number(value)));
}

void WordList::rewriteWord(int index, uint16_t value) {
    if (index >= 0 && index < count()) rows[index] = QString::number(value);
}

int WordList::getLevel(int row) const {
    if (row < 0 || row >= count()) return 0;
    // Each "," opens another level, so "1,2.Caption" has level 1 and "3" has level 0.
    return static_cast<int>(rows.at(row).count(u','));
}

namespace {
// One level of an item address ("2.Caption" of "1,2.Caption"); empty view when there is no such level.
std::optional<QStringView> addressLevel(const QStringList& rows, int row, int level) {
    // Level l is reached by dropping l commas; a level past the last comma, or a row outside the
    // list, gives nullopt.
    if (row < 0 || row >= rows.size() || level < 0) return std::nullopt;
    QStringView rest(rows.at(row));
    for (int l = 0; l < level; ++l) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0) return std::nullopt;
        rest = rest.mid(comma + 1);
    }
    const qsizetype comma = rest.indexOf(u',');
    return comma < 0 ? rest : rest.left(comma);
}
} // namespace

int WordList::getItemIndex(int row, int level) const {
    const auto part = addressLevel(rows, row, level);
    if (!part) return -1;
    const qsizetype dot = part->indexOf(u'.');
    // The text before the "." must be plain digits up to INT_MAX: "2.Caption" gives 2, while
    // "[*:txt]" and ".Caption" give -1.
    return static_cast<int>(
        plainNumber(dot < 0 ? *part : part->left(dot), std::numeric_limits<int>::max()).value_or(-1));
}

int WordList::getItemProperty(int row, int level, QString* name) const {
    if (name) name->clear();
    const auto part = addressLevel(rows, row, level);
    if (!part) return -1;
    const qsizetype dot = part->indexOf(u'.');
    if (dot < 0) return -1;
    const QStringView sub = part->mid(dot + 1);
    // A numeric sub-property comes back as it stands, so "1.500" gives 500.
    if (const auto code = plainNumber(sub, std::numeric_limits<int>::max())) return static_cast<int>(*code);
    // Any other text after the "." counts as a named sub-property: "0.Caption:Sub" gives 499 and
    // the name "Caption.Sub", while "2." also gives 499 but leaves the name empty.
    if (name && std::any_of(sub.begin(), sub.end(), [](QChar c) { return c.unicode() >= 65; })) {
        *name = sub.toString();
        name->replace(u':', u'.');
    }
    return NamedSubProperty;
}

} // namespace lingo
