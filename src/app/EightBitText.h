#pragma once
#include <string>
#include <string_view>

// The settings file is 8-bit text. Written here it is UTF-8; a file carried
// over from a Windows desk holds the bytes of its code page, Windows-1250 for
// the Czech and Slovak desks. The bytes themselves are the values (a user name
// reaches the door phone as it was stored); these helpers only decide how a
// value is shown.
namespace eightbit {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isUtf8(std::string_view bytes);
// Each byte as its Windows-1250 character, written as UTF-8. The five bytes
// that code page leaves unassigned (81, 83, 88, 90, 98) become the control
// characters of the same number, as Windows reads them.
std::string windows1250ToUtf8(std::string_view bytes);
// A stored value as the user sees it, in UTF-8: the bytes themselves when they
// are UTF-8, else their Windows-1250 reading.
std::string shownText(std::string_view bytes);
// UTF-16 (little- or big-endian, without its mark) as UTF-8; an unpaired
// surrogate or a lone last byte becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

} // namespace eightbit
