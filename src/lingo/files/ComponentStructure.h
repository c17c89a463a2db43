#pragma once
#include "lingo/files/WordList.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace lingo {

// One translation entry.
struct StructLine {
    QString Name;        // component name, or "component.part"
    QString Parent;      // the owner's name (the window or data module); empty for the window itself
    QString Text;
    uint16_t Properties = 0; // property code
    QString ItemAddr;    // empty for a single-text property
    uint16_t Changeable = 0; // bit 0 translated, bit 1 obsolete, bit 2 changed in the editor

    static constexpr uint16_t Translated = 1, Obsolete = 2, ChangedInEditor = 4;
    bool operator==(const StructLine&) const = default;
};

// A table of entries in six parallel columns, one row per entry.
class ComponentStructure {
public:
    QStringList Names, Parents;
    WordList Properties;
    QStringList Text;
    WordList ItemAddr; // used as text
    WordList Changeable;

    int count() const { return static_cast<int>(Names.size()); }
    void clear();
    void addLine(const StructLine& line);
    // Outside the table: empty texts, code 0, ItemAddr "0", flags 0.
    StructLine getLine(int index) const;
    // Replaces a row; index == count() appends; any other index is ignored.
    void setLine(int index, const StructLine& line);
    int translatedItems() const;
    // First row with equal name, owner and item address (case-sensitive) and
    // that code; -1 when none.
    int findLine(const QString& name, const QString& owner, const QString& itemAddr, uint16_t code) const;
    // The row's text, and its obsolete bit cleared (it is in use); empty text when there is no row.
    QString lookupText(const QString& name, const QString& owner, const QString& itemAddr, uint16_t code);
};

} // namespace lingo
