// Language files on any bytes: nothing may crash, and a language that was read
// must read back the same after it is written (in the encoding the input's
// length picks), for the editor and not.
#include "lingo/files/LanguageFile.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace lingo;

namespace {

const QString kSignatureLine = QStringLiteral("[YOX_]");

// What a file can carry of an entry: an untranslated entry's text is not written.
std::vector<StructLine> carried(const ComponentStructure& data) {
    std::vector<StructLine> out;
    for (int i = 0; i < data.count(); ++i) {
        StructLine l = data.getLine(i);
        if (!(l.Changeable & StructLine::Translated)) l.Text.clear();
        out.push_back(l);
    }
    return out;
}

// Lexicons with their defined non-empty items; a lexicon without any is not written.
std::vector<std::pair<QString, std::vector<std::pair<int, QString>>>> carried(const LexiconData& lex) {
    std::vector<std::pair<QString, std::vector<std::pair<int, QString>>>> out;
    for (int p = 0; p < lex.lexiconCount(); ++p) {
        const IndexedItems* items = lex.lexiconAt(p);
        std::vector<std::pair<int, QString>> defined;
        for (int n = 0; n <= items->maxIndex(); ++n)
            if (items->isIncluded(n) && !items->get(n).isEmpty()) defined.emplace_back(n, items->get(n));
        if (!defined.empty()) out.emplace_back(lex.lexiconName(p), std::move(defined));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = lingo::splitLines(lingo::decodeLanguageText(bytes));
    QByteArray headerFlag;
    const QString name = lingo::readFileHeader(bytes, kSignatureLine, &headerFlag);
    (void)lingo::readFileHeader(bytes, kSignatureLine, nullptr);
    if (headerFlag.size() > lingo::MaxFlagBytes) std::abort();
    (void)lingo::decodeLanguageText(
        lingo::encodeLanguageText(lingo::decodeLanguageText(bytes), LanguageFileEncoding::ANSI));

    static const LanguageFileEncoding encodings[] = {LanguageFileEncoding::Unicode, LanguageFileEncoding::BigEndianUnicode, LanguageFileEncoding::UTF8};
    const LanguageFileEncoding encoding = encodings[size % 3];
    for (const bool editor : {false, true}) {
        lingo::ReadOptions options;
        options.signatureLine = kSignatureLine;
        options.forEditor = editor;
        options.markObsolete = editor;
        options.loadSuperior = [](const QString&) {};
        options.isRegistered = [](const QString& owner, const QString& component) {
            return (owner.size() + component.size()) % 2 == 0;
        };
        ComponentStructure first;
        LexiconData firstLex;
        QByteArray flag;
        QString error;
        if (!lingo::readLanguage(lines, name, options, first, firstLex, &flag, &error)) {
            if (error.isEmpty()) std::abort(); // a failure says why
            continue;
        }
        if (!editor && !flag.isEmpty()) std::abort();

        const QByteArray written = lingo::writeLanguage("YOX_", name, {}, first, firstLex, flag, encoding);
        QByteArray writtenFlag;
        // The scan only knows a language by a name that is not empty, and only then looks for its flag.
        if (lingo::readFileHeader(written, kSignatureLine, &writtenFlag) != name) std::abort();
        if (!name.isEmpty() && writtenFlag != flag) std::abort();
        ComponentStructure again;
        LexiconData againLex;
        QByteArray againFlag;
        if (!lingo::readLanguage(lingo::splitLines(lingo::decodeLanguageText(written)), name, options, again,
                                 againLex, &againFlag, &error))
            std::abort();
        if (carried(again) != carried(first) || carried(againLex) != carried(firstLex) || againFlag != flag)
            std::abort();
    }
    return 0;
}
