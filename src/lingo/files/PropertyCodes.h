#pragma once
// Property codes of language-file entries, and the limits every read keeps.
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace lingo {

// ---- property codes ----
// Every entry names the translated property by a 16-bit code: four
// enumerations, each in its own block.
enum StringProperty : uint16_t {
    pnCaption, pnHint, pnTextHint, pnEditLabelHint, pnEditLabelCaption, pnText, pnTitle, pnValueName,
    pnHelpKeyword, pnBalloonHint, pnBalloonTitle, pnSimpleText, pnFileNameLabel, pnOkButtonLabel,
    pnExpandButtonCaption, pnExpandedText, pnFooterText, pnVerificationText, pnDialogCaption
};
enum StringListProperty : uint16_t { pnLines, pnItems, pnTitleCaptions, pnTabs, pnPages, pnSections, pnHeader, pnFooter };
enum StructuredProperty : uint16_t {
    pnPanels, pnBands, pnButtonCategories, pnGrpButtonItems, pnTreeItems, pnListColumns, pnListGroups,
    pnListItems, pnHeaderSections, pnDBGridTitleCaptions, pnOutlineItems, pnTabProducerColumns, pnFileTypes,
    pnButtons, pnRadioButtons
};
enum OtherProperty : uint16_t { pnFilter, cnRvProject, cnRvSystem, cnRvRender, pnPDF_DocInfo, cnTChart };

inline constexpr uint16_t StringListBase = 32;    // code of a StringListProperty member: 32 + ordinal
inline constexpr uint16_t StructuredBase = 64;  // StructuredProperty: 64 + ordinal
inline constexpr uint16_t OtherBase = 96;       // OtherProperty: 96 + ordinal
inline constexpr uint16_t SubPropertyBase = 500; // sub-property names inside item addresses: 500 ..
inline constexpr uint16_t NamedSubProperty = 499; // a sub-property given by its name

constexpr uint16_t code(StringProperty p) { return p; }
constexpr uint16_t code(StringListProperty p) { return static_cast<uint16_t>(StringListBase + p); }
constexpr uint16_t code(StructuredProperty p) { return static_cast<uint16_t>(StructuredBase + p); }
constexpr uint16_t code(OtherProperty p) { return static_cast<uint16_t>(OtherBase + p); }

// What the language editor shows for a code ("Caption", "Items", ...); codes
// 500 .. 512 are the sub-property names, 513 and above "Unknown"; an
// unassigned code gives empty text.
QString propertyDisplayName(uint16_t code);

// Refusals that keep a hostile or broken file from costing memory or time.
inline constexpr qint64 MaxLanguageFileBytes = qint64{4} << 20;
inline constexpr int MaxFlagBytes = 32 * 1024;
// A lexicon keeps room for every number up to its highest item, so a few
// lines of scattered high numbers could claim far more memory than the file
// is long: a read stores no item that would raise the room of all lexicons
// together above this many numbers.
inline constexpr int MaxLexiconSlots = 1 << 22;

} // namespace lingo
