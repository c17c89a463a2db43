/*
 * Turns a property code into its display name by looking it up in five tables, each starting at
 * its own base code (0, StringListBase, StructuredBase, OtherBase, SubPropertyBase), and returns
 * it as Latin-1 text.
 */
#include "lingo/files/PropertyCodes.h"

#include <iterator>

namespace lingo {

QString propertyDisplayName(uint16_t code) {
    static const char* const strings[] = {
        "Caption",       "Hint",          "TextHint",         "EditLabel.Hint",      "EditLabel.Caption",
        "Text",          "Title",         "ValueName",        "HelpKeyword",         "BalloonHint",
        "BalloonTitle",  "SimpleText",    "FileNameLabel",    "OkButtonLabel",       "ExpandButtonCaption",
        "ExpandedText",  "FooterText",    "VerificationText", "DialogCaption"};
    static const char* const tstrings[] = {"Lines", "Items", "TitleCaptions", "Tabs",
                                           "Pages", "Sections", "Header", "Footer"};
    static const char* const structured[] = {
        "Panels",   "Bands",         "Category", "Items",   "Items",     "Columns", "Groups",      "Items",
        "Sections", "TitleCaptions", "Items",    "Columns", "FileTypes", "Buttons", "RadioButtons"};
    static const char* const other[] = {"Filter", "RV", "RV", "DisplayName", "DocInfo", "TCH"};
    static const char* const sub[] = {"Header",   "Footer",          "BottomDescription", "SubsetTitle", "Subtitle",
                                      "TopDescription", "CommandLinkHint", "Author", "Creator", "KeyWords",
                                      "Producer", "Subject"};
    // Gives the entry at code minus base, or nullptr when the code lies below base or past the
    // table's end; e.g. code StringListBase + 1 gives "Items".
    auto pick = [code](const auto& table, uint16_t base) -> const char* {
        const size_t n = std::size(table);
        return code >= base && static_cast<size_t>(code - base) < n ? table[code - base] : nullptr;
    };
    // The first table in this order that covers the code wins.
    for (const char* name : {pick(strings, 0), pick(tstrings, StringListBase), pick(structured, StructuredBase),
                             pick(other, OtherBase), pick(sub, SubPropertyBase)})
        if (name) return QString::fromLatin1(name);
    // Codes past the end of the last table are "Unknown", while a code in a gap between tables
    // gives empty text.
    if (code >= SubPropertyBase + std::size(sub)) return QStringLiteral("Unknown");
    return {};
}

} // namespace lingo
