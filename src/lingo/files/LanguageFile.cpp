/*
 * Reads and writes language files: text lines of a number, a TAB and a value. A value holds a
 * double-quoted text and TAB-separated fields such as %COMPONENT=name; or bare markers such as
 * %NOTRANS. decodeLanguageText picks the encoding from a byte-order mark, or tries UTF-8 and falls
 * back to Windows-1250. splitLines cuts the text into lines. readLanguage walks them section by
 * section: language header lines, component entries, lexicon items after %LEXICON_STRINGS, then
 * after %SMART_STRINGS a reserved part ending in the hex flag icon. It fills a ComponentStructure
 * and a LexiconData. writeLanguage emits the same layout with CRLF line ends.
 */
#include "lingo/files/LanguageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace lingo {

namespace {

// ---- small readers ----

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    // -1 marks a non-hex character; readFlagData stops a line at it.
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// ---- Windows-1250 ----
// Written out here rather than asked of Qt: a Qt built without ICU has no
// such codec, and the reader and the writer must agree on every machine.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Every byte yields exactly one character, so this decoding never fails and serves as the
// fallback.
QString decodeCp1250(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(b < 0x80 ? QChar(b) : QChar(kCp1250[b - 0x80]));
    }
    return out;
}

// Reverse lookup by scanning the table. Characters beyond 16 bits, the replacement character and
// any character the table lacks become '?'.
char cp1250Byte(char32_t u) {
    if (u < 0x80) return static_cast<char>(u);
    if (u > 0xFFFF || u == 0xFFFD) return '?';
    for (size_t i = 0; i < kCp1250.size(); ++i)
        if (kCp1250[i] == u) return static_cast<char>(0x80 + i);
    return '?';
}

// ---- UTF-16 ----

QString decodeUtf16(const QByteArray& bytes, qsizetype start, bool littleEndian) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    auto unit = [&](qsizetype i) -> char16_t {
        // Builds one 16-bit unit from two bytes in the given order: little-endian 0x41 0x00 gives
        // 0x0041.
        return littleEndian ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]);
    };
    QString out;
    out.reserve((n - start) / 2 + 1);
    qsizetype i = start;
    for (; i + 1 < n; i += 2) {
        const char16_t u = unit(i);
        // A pair is taken only when the bytes of the next unit exist and it is a low surrogate;
        // any other surrogate becomes U+FFFD.
        if (QChar::isHighSurrogate(u) && i + 3 < n && QChar::isLowSurrogate(unit(i + 2))) {
            out.append(QChar(u));
            out.append(QChar(unit(i + 2)));
            i += 2;
        } else if (QChar::isSurrogate(u)) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(QChar(u));
        }
    }
    // An odd byte count leaves one byte, which becomes one replacement character.
    if (i < n) out.append(QChar(QChar::ReplacementCharacter)); // a byte left over
    return out;
}

// Lone surrogates as U+FFFD, so that every encoder sees whole characters.
QString wholeCharacters(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // A valid pair is stepped over whole, so only unpaired surrogates are replaced.
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

QByteArray encodeUtf16(const QString& text, bool littleEndian) {
    QByteArray out;
    out.reserve(2 + text.size() * 2);
    auto put = [&](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        if (littleEndian) {
            out.append(lo);
            out.append(hi);
        } else {
            out.append(hi);
            out.append(lo);
        }
    };
    // The byte-order mark comes first: FF FE for little-endian, FE FF for big-endian, matching
    // what decodeLanguageText looks for.
    put(0xFEFF);
    for (QChar c : text) put(c.unicode());
    return out;
}

// ---- the writer's field texts ----

// A text between double quotes: a line break would end the line.
QString lineText(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == u'\r' || c == u'\n') c = u' ';
    return out;
}

// A keyed field's text: besides line breaks, a double quote would move the
// end of the line's quoted text and take the fields before it in, and a TAB
// would end the field.
QString keyText(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == u'\r' || c == u'\n' || c == u'"' || c == u'\t') c = u' ';
    return out;
}

// ---- entry lookup during a read ----

struct EntryKey {
    QString name, owner, item;
    uint16_t code = 0;
    bool operator==(const EntryKey&) const = default;
};
// Found by QHash through argument-dependent lookup, since it sits in the same namespace as
// EntryKey.
size_t qHash(const EntryKey& k, size_t seed = 0) { return qHashMulti(seed, k.name, k.owner, k.item, k.code); }

const QString kLanguageName = QStringLiteral("%LANGUAGE_NAME=");
const QString kSuperior = QStringLiteral("%SUPERIOR_LANGUAGE=");
const QString kComponent = QStringLiteral("%COMPONENT=");
const QString kOwner = QStringLiteral("%OWNER=");
const QString kItem = QStringLiteral("%ITEM=");
const QString kNoTrans = QStringLiteral("%NOTRANS");
const QString kOld = QStringLiteral("%OLD");
const QString kLexiconStrings = QStringLiteral("%LEXICON_STRINGS");
const QString kLexiconName = QStringLiteral("%LEXICON_NAME=");
const QString kSmartStrings = QStringLiteral("%SMART_STRINGS");
const QString kFlagIcon = QStringLiteral("%FLAG_ICON");

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

// ---- file text ----

QString decodeLanguageText(const QByteArray& bytes) {
    auto startsWith = [&](const char* mark, qsizetype n) { return bytes.size() >= n && bytes.left(n) == QByteArray(mark, n); };
    // With a byte-order mark the encoding is fixed. Invalid UTF-8 after the UTF-8 mark becomes
    // replacement characters, with no fallback.
    if (startsWith("\xFF\xFE", 2)) return decodeUtf16(bytes, 2, true);
    if (startsWith("\xFE\xFF", 2)) return decodeUtf16(bytes, 2, false);
    if (startsWith("\xEF\xBB\xBF", 3)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(QByteArrayView(bytes).sliced(3));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any UTF-8 error anywhere makes the whole input Windows-1250.
    return utf8.hasError() ? decodeCp1250(bytes) : text;
}

QByteArray encodeLanguageText(const QString& text, LanguageFileEncoding encoding) {
    const QString whole = wholeCharacters(text);
    switch (encoding) {
    case LanguageFileEncoding::Unicode:
        return encodeUtf16(whole, true);
    case LanguageFileEncoding::BigEndianUnicode:
        return encodeUtf16(whole, false);
    case LanguageFileEncoding::UTF8: {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        return QByteArray("\xEF\xBB\xBF") + QByteArray(utf8.encode(whole));
    }
    case LanguageFileEncoding::ANSI: {
        QByteArray out;
        out.reserve(whole.size());
        for (qsizetype i = 0; i < whole.size(); ++i) {
            char32_t u = whole.at(i).unicode();
            // wholeCharacters has replaced every lone surrogate, so a high surrogate here always
            // has its low partner at i + 1, and the pair gives a single '?'.
            if (whole.at(i).isHighSurrogate()) { // a whole pair: one character Windows-1250 lacks
                u = QChar::surrogateToUcs4(whole.at(i), whole.at(i + 1));
                ++i;
            }
            out.append(cp1250Byte(u));
        }
        return out;
    }
    }
    // Reached only for a value outside the enumeration; the result is empty.
    return {};
}

// CR, LF and CRLF each end a line, and CRLF counts once: "a\r\nb\rc" gives "a", "b", "c". A final
// break adds no empty line, and empty text gives no lines.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

// The number before the TAB may carry one sign and must have at least one digit. "-12\tx" gives
// -12 and "x"; "12a\tx" and "\tx" fail.
bool parseLangLine(const QString& line, LangLine& out) {
    const qsizetype tab = line.indexOf(u'\t');
    if (tab < 0) return false;
    QStringView number = QStringView(line).left(tab);
    bool negative = false;
    if (!number.isEmpty() && (number.front() == u'+' || number.front() == u'-')) {
        negative = number.front() == u'-';
        number = number.mid(1);
    }
    if (number.isEmpty()) return false;
    qint64 v = 0;
    for (QChar c : number) {
        if (!isAsciiDigit(c)) return false;
        // A number too long for 64 bits stays at the largest: it is out of
        // every range the sections accept either way.
        const int d = c.unicode() - '0';
        // v > (max - d) / 10 is exactly when v * 10 + d would pass the largest qint64, so the
        // value saturates instead of overflowing.
        v = v > (std::numeric_limits<qint64>::max() - d) / 10 ? std::numeric_limits<qint64>::max() : v * 10 + d;
    }
    out.number = negative ? -v : v;
    out.value = line.mid(tab + 1);
    return true;
}

// Runs from the first to the last quote, so inner quotes stay: a "b "c" d gives b "c. Fewer than
// two quotes give an empty text.
QString quotedText(const QString& value) {
    const qsizetype first = value.indexOf(u'"'), last = value.lastIndexOf(u'"');
    if (first < 0 || first == last) return {};
    return value.mid(first + 1, last - first - 1);
}

QString outsideQuotes(const QString& value) {
    const qsizetype first = value.indexOf(u'"');
    if (first < 0) return value;
    const qsizetype last = value.lastIndexOf(u'"');
    // The quoted part becomes a TAB, so a field after it still starts after a TAB:
    // "Hi"\t%COMPONENT=Btn; becomes \t\t%COMPONENT=Btn;.
    return value.left(first) + u'\t' + value.mid(last + 1);
}

QString keyedField(const QString& value, const QString& key) {
    // A key counts where a field begins (the value's start or after a TAB),
    // and its text ends at the ";" before the next TAB: so a name, owner or
    // address that holds another key's letters cannot move that key.
    const QString outside = outsideQuotes(value);
    for (qsizetype at = outside.indexOf(key); at >= 0; at = outside.indexOf(key, at + 1)) {
        if (at > 0 && outside.at(at - 1) != u'\t') continue;
        const qsizetype from = at + key.size();
        const qsizetype end = outside.indexOf(u';', from);
        const qsizetype tab = outside.indexOf(u'\t', from);
        // The first key found at a field start decides: with no ";" or a TAB before it, the result
        // is empty and no later occurrence is tried.
        if (end < 0 || (tab >= 0 && tab < end)) return {};
        return outside.mid(from, end - from);
    }
    return {};
}

bool hasMarker(const QString& value, const QString& marker) {
    // Only text outside the quotes counts, so a marker inside a translated text is not taken as
    // one.
    return outsideQuotes(value).contains(marker);
}

bool readSourceBytes(const QString& path, QByteArray& bytes, QString* error) {
    bytes.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        setError(error, QStringLiteral("%1 does not exist").arg(path));
        return false;
    }
    // Only a regular file: a folder cannot be read, and a pipe or device could block or never end.
    if (!info.isFile()) {
        setError(error, QStringLiteral("%1 is not a regular file").arg(path));
        return false;
    }
    // An early refusal from the reported size, before the file is opened.
    if (info.size() > MaxLanguageFileBytes) {
        setError(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxLanguageFileBytes));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString()));
        return false;
    }
    // The size may have changed since it was asked for: read one byte more than allowed to know.
    bytes = file.read(MaxLanguageFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
        bytes.clear();
        return false;
    }
    if (bytes.size() > MaxLanguageFileBytes) {
        setError(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(MaxLanguageFileBytes));
        bytes.clear();
        return false;
    }
    return true;
}

bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // Without the direct-write fallback, a folder where no temporary file can be made fails at
    // open rather than writing into the target itself.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        setError(error, QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        file.cancelWriting();
        file.commit(); // removes the new file; the old one stays
        return false;
    }
    // What was written is checked on disk before the new file replaces the
    // old one: a write the buffer took can still fail when flushed (a full
    // disk, a file size limit), and a short file must never take the old one's place.
    if (!file.flush() || file.error() != QFileDevice::NoError || file.size() != bytes.size()) {
        setError(error, QStringLiteral("%1 cannot be written: %2")
                            .arg(path, file.error() != QFileDevice::NoError
                                           ? file.errorString()
                                           : QStringLiteral("the file came out short")));
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// ---- header scan ----

QByteArray readFlagData(const QStringList& lines, int first) {
    // Reads every parsable line from first to the end, ignoring the line numbers, as hex pairs of
    // at most 256 bytes per line and stopping each line at its first non-hex pair. "0A1F" adds
    // bytes 0x0A and 0x1F. Going over MaxFlagBytes gives an empty flag.
    QByteArray flag;
    LangLine line;
    for (qsizetype i = std::max(first, 0); i < lines.size(); ++i) {
        if (!parseLangLine(lines.at(i), line)) continue;
        const QString& v = line.value;
        for (qsizetype k = 0; k + 1 < v.size() && k < 2 * 256; k += 2) {
            const int hi = hexDigit(v.at(k)), lo = hexDigit(v.at(k + 1));
            if (hi < 0 || lo < 0) break;
            flag.append(static_cast<char>(hi << 4 | lo));
        }
        if (flag.size() > MaxFlagBytes) return {};
    }
    return flag;
}

QString readFileHeader(const QByteArray& bytes, const QString& signatureLine, QByteArray* flag) {
    if (flag) flag->clear();
    const QStringList lines = splitLines(decodeLanguageText(bytes));
    // Needs the exact signature line and at least three lines in all.
    if (lines.size() < 3 || lines.first() != signatureLine) return {};
    LangLine line;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The first header line with a non-empty quoted name gives the name; the flag is then
        // looked for anywhere after that line.
        if (!parseLangLine(lines.at(i), line) || !hasMarker(line.value, kLanguageName)) continue;
        const QString name = quotedText(line.value);
        if (name.isEmpty()) continue;
        if (flag) {
            for (qsizetype k = i + 1; k < lines.size(); ++k) {
                if (parseLangLine(lines.at(k), line) && hasMarker(line.value, kFlagIcon)) {
                    *flag = readFlagData(lines, static_cast<int>(k + 1));
                    break;
                }
            }
        }
        return name;
    }
    return {};
}

// ---- reading a language ----

bool readLanguage(const QStringList& lines, const QString& requestedName, const ReadOptions& options,
                  ComponentStructure& data, LexiconData& lexicons, QByteArray* flag, QString* error) {
    // Only here: the superior language is read into these same stores further down.
    data.clear();
    lexicons.clear();
    if (flag) flag->clear();
    if (error) error->clear();
    if (lines.isEmpty()) {
        setError(error, QStringLiteral("the language file is empty"));
        return false;
    }
    if (lines.first() != options.signatureLine) {
        setError(error, QStringLiteral("the first line is not %1").arg(options.signatureLine));
        return false;
    }
    const qsizetype n = lines.size();
    qsizetype i = 1;
    LangLine line;

    // Header: each header line first brings its superior language in.
    bool found = false;
    // loadSuperior runs for every header line up to the requested one, with an empty name when the
    // line has no superior. The loop ends just past the matching line, so i points at the first
    // entry.
    for (; i < n && !found; ++i) {
        if (!parseLangLine(lines.at(i), line) || !hasMarker(line.value, kLanguageName)) continue;
        if (options.loadSuperior) options.loadSuperior(keyedField(line.value, kSuperior));
        found = quotedText(line.value) == requestedName;
    }
    // A file without the requested language is not an error: the result is true with empty stores.
    if (!found) return true;

    // Entries. A lookup table stands in for FindLine: a file of many entries
    // would otherwise compare each with every one before it. Two rows of one
    // key are one entry, the later one's, as the console shows it; the
    // editor gets that entry too, so what it shows and saves is what counts.
    // Over its superior language the editor appends: the superior's rows
    // are its reference, not entries of the language edited.
    QHash<EntryKey, int> rows;
    if (!options.forEditor) {
        // Rows loaded from superior languages are indexed here. Going backwards makes the lowest
        // row of a repeated key the last one inserted, so the hash points at the first such row,
        // as findLine would.
        for (int r = data.count() - 1; r >= 0; --r)
            rows.insert(EntryKey{data.Names.at(r), data.Parents.at(r), data.ItemAddr.rows.at(r),
                                 data.Properties.getWord(r)},
                        r);
    }
    bool more = false;
    for (; i < n; ++i) {
        if (!parseLangLine(lines.at(i), line)) continue;
        if (hasMarker(line.value, kLexiconStrings)) {
            more = true;
            ++i;
            break;
        }
        // Property codes are 16-bit, so numbers outside 0 to 65535 are skipped, as are entries
        // without a component name.
        if (line.number < 0 || line.number > 0xFFFF) continue;
        StructLine entry;
        entry.Name = keyedField(line.value, kComponent);
        if (entry.Name.isEmpty()) continue;
        entry.Parent = keyedField(line.value, kOwner);
        entry.ItemAddr = keyedField(line.value, kItem);
        entry.Text = quotedText(line.value);
        entry.Properties = static_cast<uint16_t>(line.number);
        if (!hasMarker(line.value, kNoTrans)) entry.Changeable |= StructLine::Translated;
        if (hasMarker(line.value, kOld) ||
            (options.markObsolete && options.isRegistered && !options.isRegistered(entry.Parent, entry.Name)))
            entry.Changeable |= StructLine::Obsolete;
        const EntryKey key{entry.Name, entry.Parent, entry.ItemAddr, entry.Properties};
        const auto at = rows.constFind(key);
        if (at == rows.cend()) {
            rows.insert(key, data.count());
            data.addLine(entry);
        } else {
            // A %NOTRANS row over an existing entry keeps that entry's text, but all its flags
            // become the new row's.
            if (!(entry.Changeable & StructLine::Translated)) entry.Text = data.Text.at(*at);
            data.setLine(*at, entry);
        }
    }
    if (!more) return true;

    // Lexicons.
    qint64 room = 0;
    for (int p = 0; p < lexicons.lexiconCount(); ++p)
        room += lexicons.lexiconAt(p)->maxIndex() + 1;
    QString opened;
    more = false;
    for (; i < n; ++i) {
        if (!parseLangLine(lines.at(i), line)) continue;
        if (hasMarker(line.value, kSmartStrings)) {
            more = true;
            ++i;
            break;
        }
        if (hasMarker(line.value, kLexiconName)) {
            opened = keyedField(line.value, kLexiconName);
            if (opened.isEmpty()) {
                // Line numbers in the message count from 1.
                setError(error, QStringLiteral("line %1: a lexicon without a name").arg(i + 1));
                return false;
            }
            if (!lexicons.lexiconExists(opened)) ++room;
            lexicons.newLexicon(opened);
            continue;
        }
        if (opened.isEmpty() || line.number < 0 || line.number > 0xFFFF) continue;
        const QString text = quotedText(line.value);
        // Items with an empty or missing quoted text are not stored.
        if (text.isEmpty()) continue;
        const qint64 growth = line.number - lexicons.maxItemNumber(opened);
        if (growth > 0) {
            if (room + growth > MaxLexiconSlots) continue;
            room += growth;
        }
        lexicons.writeItem(opened, static_cast<uint16_t>(line.number), text);
    }
    if (!more) return true;

    // The reserved section, then the flag.
    for (; i < n; ++i) {
        if (parseLangLine(lines.at(i), line) && hasMarker(line.value, kFlagIcon)) {
            // The console never takes the flag; only the editor reads it.
            if (options.forEditor && flag) *flag = readFlagData(lines, static_cast<int>(i + 1));
            break;
        }
    }
    return true;
}

// ---- writing a language ----

QByteArray writeLanguage(const QString& signature, const QString& name, const QString& superior,
                         const ComponentStructure& data, const LexiconData& lexicons, const QByteArray& flag,
                         LanguageFileEncoding encoding) {
    QString out;
    auto line = [&out](const QString& text) {
        out += text;
        out += QLatin1String("\r\n");
    };
    line(u'[' + keyText(signature) + u']');
    // The name goes between quotes, so only its line breaks are replaced. The superior name is a
    // keyed field, so its quotes, TABs and breaks are replaced too.
    QString header = QStringLiteral("0\t%LANGUAGE_NAME=\"") + lineText(name) + u'"';
    if (!superior.isEmpty()) header += QStringLiteral("\t%SUPERIOR_LANGUAGE=") + keyText(superior) + u';';
    line(header + QStringLiteral("\t%FILEVER=THLF1;"));

    for (int r = 0; r < data.count(); ++r) {
        const StructLine e = data.getLine(r);
        QString text = QString::number(e.Properties) + u'\t';
        // An untranslated row writes %NOTRANS in place of its text, so that text is not saved.
        // readLanguage then reads the row as untranslated, with an empty text.
        if (e.Changeable & StructLine::Translated)
            text += u'"' + lineText(e.Text) + u'"';
        else
            text += kNoTrans;
        text += u'\t' + kComponent + keyText(e.Name) + u';' + u'\t' + kOwner + keyText(e.Parent) + u';';
        // The item field is written only when present, matching the empty address that keyedField
        // gives on reading.
        if (!e.ItemAddr.isEmpty()) text += u'\t' + kItem + keyText(e.ItemAddr) + u';';
        if (e.Changeable & StructLine::Obsolete) text += u'\t' + kOld;
        line(text);
    }

    const QString zero = QStringLiteral("0\t");
    line(zero + kLexiconStrings);
    for (int p = 0; p < lexicons.lexiconCount(); ++p) {
        const IndexedItems* items = lexicons.lexiconAt(p);
        if (!items) continue;
        bool headed = false;
        for (int k = 0; k <= items->maxIndex(); ++k) {
            if (!items->isIncluded(k)) continue;
            const QString text = items->get(k);
            if (text.isEmpty()) continue;
            // A lexicon's name line is written only before its first non-empty defined item, so
            // lexicons without one are left out of the file.
            if (!headed) {
                line(zero + kLexiconName + keyText(lexicons.lexiconName(p)) + u';');
                headed = true;
            }
            line(QString::number(k) + QStringLiteral("\t\"") + lineText(text) + u'"');
        }
    }

    line(zero + kSmartStrings);
    // The flag section is written only for a non-empty flag; %SMART_STRINGS is always written,
    // because the reader looks for the flag only after it.
    if (!flag.isEmpty()) {
        line(zero + kFlagIcon);
        constexpr qsizetype perLine = 50;
        // 50 bytes per line as 100 upper-case hex digits, numbered from 0: 120 bytes give lines of
        // 50, 50 and 20. A size that is a multiple of 50 ends with a line holding only its number
        // and a TAB, since the loop stops on the first part shorter than 50.
        for (qsizetype k = 0;; ++k) {
            const QByteArray part = flag.mid(k * perLine, perLine);
            line(QString::number(k) + u'\t' + QString::fromLatin1(part.toHex().toUpper()));
            if (part.size() < perLine) break;
        }
    }
    return encodeLanguageText(out, encoding);
}

} // namespace lingo
