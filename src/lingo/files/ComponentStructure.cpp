/*
 * Stores translation entries as six parallel columns, with row r of each column belonging to the
 * same entry. Every call that adds or replaces a row writes all six columns, which keeps their
 * lengths equal; count() is read from Names.
 */
#include "lingo/files/ComponentStructure.h"

namespace lingo {

void ComponentStructure::clear() {
    Names.clear();
    Parents.clear();
    Properties.clear();
    Text.clear();
    ItemAddr.clear();
    Changeable.clear();
}

void ComponentStructure::addLine(const StructLine& line) {
    Names.append(line.Name);
    Parents.append(line.Parent);
    Properties.addWord(line.Properties);
    Text.append(line.Text);
    ItemAddr.rows.append(line.ItemAddr);
    Changeable.addWord(line.Changeable);
}

StructLine ComponentStructure::getLine(int index) const {
    StructLine line;
    if (index < 0 || index >= count()) {
        // A row outside the table has "0" as its item address, unlike the empty address a
        // single-text entry has.
        line.ItemAddr = QStringLiteral("0");
        return line;
    }
    line.Name = Names.at(index);
    line.Parent = Parents.at(index);
    line.Text = Text.at(index);
    line.Properties = Properties.getWord(index);
    line.ItemAddr = ItemAddr.rows.at(index);
    line.Changeable = Changeable.getWord(index);
    return line;
}

void ComponentStructure::setLine(int index, const StructLine& line) {
    if (index == count()) {
        addLine(line);
        return;
    }
    // index == count() was handled above, so only rows already present are replaced here.
    if (index < 0 || index > count()) return;
    Names[index] = line.Name;
    Parents[index] = line.Parent;
    Properties.rewriteWord(index, line.Properties);
    Text[index] = line.Text;
    ItemAddr.rows[index] = line.ItemAddr;
    Changeable.rewriteWord(index, line.Changeable);
}

int ComponentStructure::translatedItems() const {
    int n = 0;
    for (int i = 0; i < count(); ++i)
        if (Changeable.getWord(i) & StructLine::Translated) ++n;
    return n;
}

int ComponentStructure::findLine(const QString& name, const QString& owner, const QString& itemAddr,
                                 uint16_t code) const {
    // A linear scan that returns the first match; later rows with the same key are never found.
    for (int i = 0; i < count(); ++i)
        if (Names.at(i) == name && Parents.at(i) == owner && ItemAddr.rows.at(i) == itemAddr &&
            Properties.getWord(i) == code)
            return i;
    return -1;
}

QString ComponentStructure::lookupText(const QString& name, const QString& owner, const QString& itemAddr,
                                       uint16_t code) {
    const int i = findLine(name, owner, itemAddr, code);
    if (i < 0) return {};
    // Only the Obsolete bit is cleared and the others kept: flags 3 (translated, obsolete) become
    // 1.
    Changeable.rewriteWord(i, static_cast<uint16_t>(Changeable.getWord(i) & ~StructLine::Obsolete));
    return Text.at(i);
}

} // namespace lingo
