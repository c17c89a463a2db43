#include "lingo/files/ComponentStructure.h"

namespace lingo {

void ComponentStructure::Clear() {
    Names.clear();
    Parents.clear();
    Properties.Clear();
    Text.clear();
    ItemAddr.Clear();
    Changeable.Clear();
}

void ComponentStructure::AddLine(const StructLine& line) {
    Names.append(line.Name);
    Parents.append(line.Parent);
    Properties.AddWord(line.Properties);
    Text.append(line.Text);
    ItemAddr.rows.append(line.ItemAddr);
    Changeable.AddWord(line.Changeable);
}

StructLine ComponentStructure::GetLine(int index) const {
    StructLine line;
    if (index < 0 || index >= Count()) {
        line.ItemAddr = QStringLiteral("0");
        return line;
    }
    line.Name = Names.at(index);
    line.Parent = Parents.at(index);
    line.Text = Text.at(index);
    line.Properties = Properties.GetWord(index);
    line.ItemAddr = ItemAddr.rows.at(index);
    line.Changeable = Changeable.GetWord(index);
    return line;
}

void ComponentStructure::SetLine(int index, const StructLine& line) {
    if (index == Count()) {
        AddLine(line);
        return;
    }
    if (index < 0 || index > Count()) return;
    Names[index] = line.Name;
    Parents[index] = line.Parent;
    Properties.RewriteWord(index, line.Properties);
    Text[index] = line.Text;
    ItemAddr.rows[index] = line.ItemAddr;
    Changeable.RewriteWord(index, line.Changeable);
}

int ComponentStructure::TranslatedItems() const {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (Changeable.GetWord(i) & StructLine::Translated) ++n;
    return n;
}

int ComponentStructure::FindLine(const QString& name, const QString& owner, const QString& itemAddr,
                                  uint16_t code) const {
    for (int i = 0; i < Count(); ++i)
        if (Names.at(i) == name && Parents.at(i) == owner && ItemAddr.rows.at(i) == itemAddr &&
            Properties.GetWord(i) == code)
            return i;
    return -1;
}

QString ComponentStructure::LookupText(const QString& name, const QString& owner, const QString& itemAddr,
                                        uint16_t code) {
    const int i = FindLine(name, owner, itemAddr, code);
    if (i < 0) return {};
    Changeable.RewriteWord(i, static_cast<uint16_t>(Changeable.GetWord(i) & ~StructLine::Obsolete));
    return Text.at(i);
}

} // namespace lingo
