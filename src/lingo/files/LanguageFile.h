#pragma once
// Language files: their text, their header, reading a language into the
// stores and writing the stores as a file. Pure except where a function
// says it touches the file system.
//
// A language file is a text file of lines "number<TAB>value" after a
// signature line "[SIGNATURE]": a header line with the language's name, the
// translated entries of window components, the lexicon section, a reserved
// section and an optional flag picture (a 16 x 16 BMP as hex lines).
#include "lingo/files/ComponentStructure.h"
#include "lingo/files/LexiconData.h"
#include "lingo/files/PropertyCodes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace lingo {

// ---- file text ----

enum class LanguageFileEncoding { Unicode, BigEndianUnicode, UTF8, ANSI };


// The file's bytes as text: UTF-16LE, UTF-16BE or UTF-8 by their byte-order
// marks; without one UTF-8 when the bytes are valid UTF-8, else Windows-1250.
// Odd byte counts and lone surrogates become U+FFFD.
QString decodeLanguageText(const QByteArray& bytes);
// Text as bytes in an encoding (with its mark; ANSI is Windows-1250 without
// one, characters it lacks become "?").
QByteArray encodeLanguageText(const QString& text, LanguageFileEncoding encoding);
// Lines split at CR LF, CR or LF; a final line break adds no empty line.
QStringList splitLines(const QString& text);

// One line "number<TAB>value": false when it has no TAB or its number field
// is not a plain decimal integer (an optional sign, digits).
struct LangLine {
    qint64 number = 0;
    QString value;
};
bool parseLangLine(const QString& line, LangLine& out);

// The quoted text of a value (between its first and last double quote), and
// what lies outside it, where markers and keyed fields are looked for: the
// quoted part with its quotes, or a lone double quote, stands there as one TAB,
// so that no field read from outside holds a double quote.
QString quotedText(const QString& value);
QString outsideQuotes(const QString& value);
// A keyed field ("%COMPONENT=" ...) of the text outside the quotes, up to the
// next ";"; empty when absent or without a ";".
QString keyedField(const QString& value, const QString& key);
bool hasMarker(const QString& value, const QString& marker);

// Reads a file's bytes, refusing files over MaxLanguageFileBytes. false with
// a reason in *error.
bool readSourceBytes(const QString& path, QByteArray& bytes, QString* error);
// Writes a new file beside the old one and renames it over it: a failure
// leaves the old file whole. false with a reason in *error.
bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* error);

// ---- header scan ----
// The language's name, or empty text when the bytes are not a language file
// of that signature line ("[YOX_]"). With flag set, *flag is emptied and
// receives the flag picture's bytes (empty when there is none, when the data
// are bad or over MaxFlagBytes).
QString readFileHeader(const QByteArray& bytes, const QString& signatureLine, QByteArray* flag);

// Flag data lines (those after the flag marker) as bytes: hex pairs of either
// case, at most 256 bytes a line, stopping at the first non-hex character.
// Empty on failure or when over MaxFlagBytes.
QByteArray readFlagData(const QStringList& lines, int first);

// ---- reading a language ----
struct ReadOptions {
    QString signatureLine;     // "[YOX_]"
    bool forEditor = false;    // every entry appended, the flag read
    bool markObsolete = false; // entries whose window is not registered get the obsolete bit
    // Called at every header line before its name is compared, with the line's
    // "%SUPERIOR_LANGUAGE=" field (may be empty): the engine loads the superior
    // language into the same stores there.
    std::function<void(const QString& superior)> loadSuperior;
    // Whether a registered window matches (owner, component); used with markObsolete.
    std::function<bool(const QString& owner, const QString& component)> isRegistered;
};

// Reads the language named requestedName from a file's text lines into the
// stores (which it clears first). Not for the editor, an entry that the
// superior language gave is replaced (an untranslated one keeps the old
// text); for the editor the file's entries are appended after it. Two rows
// of one key in the file are one entry either way, the later row replacing
// the earlier one in its place. Item numbers above 65535 are skipped. false with a reason in *error
// (empty file, wrong signature, empty lexicon name). *flag (may be null) gets
// the flag picture for the editor and is emptied otherwise.
bool readLanguage(const QStringList& lines, const QString& requestedName, const ReadOptions& options,
                  ComponentStructure& data, LexiconData& lexicons, QByteArray* flag, QString* error);

// ---- writing a language ----
// The whole file: signature line "[signature]", header (the superior part
// only when superior is not empty), entries in row order, lexicons in order
// (only those with a stored non-empty text; items ascending), the reserved
// marker, the flag section when flag is not empty. Lines end with CR LF; line
// breaks inside a text are written as blanks, and so are double quotes inside
// a keyed field (a name, owner, item address, lexicon key or the superior),
// where they would move the end of the line's quoted text.
QByteArray writeLanguage(const QString& signature, const QString& name, const QString& superior,
                         const ComponentStructure& data, const LexiconData& lexicons, const QByteArray& flag,
                         LanguageFileEncoding encoding);

} // namespace lingo
