/*
 * Holds a read-only rich-text view's source lines in lines_ and keeps one document block per line,
 * so block i always shows lines_[i]. Each line is shown by parsing its links and style marks into
 * pieces and inserting each piece with a character format built from styles_. Editing calls change
 * lines_ first, then repair only the blocks concerned (renderLine, or a block insert or delete).
 * translate rebuilds the whole document after a lexicon, style or font change. lines_ never
 * empties, and saving writes the source lines rather than the shown text, so marks and links
 * survive a save and load.
 */
#include "lingo/extras/LingoRichEdit.h"

#include "lingo/extras/LexiconLinks.h"
#include "lingo/lexicons/Lexicon.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace lingo {

namespace {
constexpr QChar kLinkStart = LinkStart;
constexpr QChar kMarkStart = MarkStart;
} // namespace

// ---- LingoRichEdit ----

LingoRichEdit::LingoRichEdit(QWidget* parent) : QTextEdit(parent) {
    // Read-only means blocks change only through the line calls, which keep them matched to
    // lines_.
    setReadOnly(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    applyAutoFont();
}

LingoRichEdit::~LingoRichEdit() {
    // lexicon_ is a QPointer, so a lexicon already destroyed reads as null here and is skipped.
    if (lexicon_) lexicon_->removeSlave(this);
}

void LingoRichEdit::setAssignedLexicon(Lexicon* lexicon) {
    if (lexicon_ != lexicon) {
        if (lexicon_) lexicon_->removeSlave(this);
        lexicon_ = lexicon;
        if (lexicon) lexicon->addSlave(this);
    }
    // Runs even when the lexicon is unchanged, so passing the same lexicon again still renders
    // everything again.
    translate();
}

void LingoRichEdit::setAutoFont(bool on) {
    if (autoFont_ == on) return;
    autoFont_ = on;
    applyAutoFont();
    translate();
}

// Font merging is what picks other fonts for characters the chosen one lacks.
void LingoRichEdit::applyAutoFont() {
    QFont font = document()->defaultFont();
    // PreferDefault lets Qt merge in other fonts for missing characters; NoFontMerging keeps every
    // character in the chosen font.
    font.setStyleStrategy(autoFont_ ? QFont::PreferDefault : QFont::NoFontMerging);
    document()->setDefaultFont(font);
}

// Does not render again; assignStyles or translate must follow for existing text to change.
// Example: with 2 styles and styleIndex 5, styles_ grows to 6, styles 2 to 4 get default
// RichTextStyle values, style 5 is set and 5 is returned.
int LingoRichEdit::setStyle(uint8_t style, int size, uint32_t color, const QString& fontName, int charset,
                            int pitch, int styleIndex) {
    RichTextStyle s;
    s.Color = color;
    s.Font = fontName;
    s.Charset = charset;
    s.Style = style;
    s.Size = size;
    s.Pitch = pitch;
    if (styleIndex < 0) {
        styles_.push_back(s);
        return stylesCount() - 1;
    }
    if (styleIndex >= stylesCount()) styles_.resize(static_cast<size_t>(styleIndex) + 1);
    styles_[static_cast<size_t>(styleIndex)] = s;
    return styleIndex;
}

void LingoRichEdit::assignStyles(const RichTextStyles& styles) {
    styles_ = styles;
    translate();
}

void LingoRichEdit::clearStyles() {
    // Nothing is rendered again; at the next render every piece whose style number is now past the
    // end gets the default format from charFormat.
    styles_.clear();
}

QString LingoRichEdit::format(const QString& text, int styleIndex) {
    if (styleIndex < 0) return text;
    // Example: format("abc", 2) gives "¬#2;abc¬;"; the closing mark returns to whatever style was
    // open before.
    return QString(kMarkStart) + u'#' + QString::number(styleIndex) + u';' + text + kMarkStart + u';';
}

void LingoRichEdit::write(const QString& text, int styleIndex) {
    // last() is always valid because lines_ never empties; only the last block is rendered again.
    lines_.last() += format(text, styleIndex);
    renderLine(linesCount() - 1);
}

void LingoRichEdit::writeLn(const QString& text, int styleIndex) {
    write(text, styleIndex);
    nextLine();
}

void LingoRichEdit::nextLine() {
    lines_.append(QString());
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Empty formats stop the new block from taking on the previous line's last character format;
    // block count stays equal to linesCount().
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void LingoRichEdit::clearLines() {
    lines_ = QStringList{QString()};
    clear();
    applyAutoFont();
}

QString LingoRichEdit::readLineText(int lineIndex) const {
    if (lineIndex < 0 || lineIndex >= linesCount()) return {};
    // The block holds the shown form: links completed and style marks removed.
    return document()->findBlockByNumber(lineIndex).text();
}

QString LingoRichEdit::readLineFText(int lineIndex) const {
    // QStringList::value gives an empty string outside the range.
    return lines_.value(lineIndex);
}

void LingoRichEdit::deleteLine(int lineIndex) {
    const int count = linesCount();
    if (lineIndex < 0 || lineIndex >= count) return;
    // The only line is emptied rather than removed, keeping the one-line rule and the single
    // block.
    if (count == 1) {
        lines_[0].clear();
        renderLine(0);
        return;
    }
    lines_.removeAt(lineIndex);
    const QTextBlock block = document()->findBlockByNumber(lineIndex);
    QTextCursor cursor(document());
    if (lineIndex < count - 1) {
        // The line and the break after it.
        cursor.setPosition(block.position());
        cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else {
        // The last line and the break before it.
        const QTextBlock previous = block.previous();
        // A block's length counts its separator, so position + length - 1 is the end of its text.
        // Example: blocks "ab" at 0 and "cd" at 3, both of length 3: selecting 2 to 5 removes the
        // separator and "cd", leaving "ab".
        cursor.setPosition(previous.position() + previous.length() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void LingoRichEdit::rewriteLine(int lineIndex, const QString& text, int styleIndex) {
    if (lineIndex < 0 || lineIndex >= linesCount()) return;
    lines_[lineIndex] = format(text, styleIndex);
    renderLine(lineIndex);
}

void LingoRichEdit::insertLine(int lineIndex, const QString& text, int styleIndex) {
    const int count = linesCount();
    if (lineIndex < 0 || lineIndex > count) return;
    lines_.insert(lineIndex, format(text, styleIndex));
    QTextCursor cursor(document());
    if (lineIndex == count) {
        cursor.movePosition(QTextCursor::End);
    } else {
        // Splitting at the start of the line leaves an empty line in its place.
        cursor.setPosition(document()->findBlockByNumber(lineIndex).position());
    }
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // In both cases the new empty block sits at lineIndex (any old text moved to lineIndex + 1),
    // so rendering lineIndex fills it.
    renderLine(lineIndex);
}

QString LingoRichEdit::getLink(int index) const {
    if (lexicon_) return lexicon_->getLink(index);
    // Without a lexicon the link is shown as written, e.g. index 7 gives "«#7;".
    return QString(kLinkStart) + u'#' + QString::number(index) + u';';
}

namespace {
// Every format, styled or not, carries the font-merge setting, so autoFont also reaches text
// without a style. A negative or too large index (such as -1 for unstyled pieces) returns just
// that base format.
QTextCharFormat charFormat(const RichTextStyles& styles, int index, bool autoFont) {
    QTextCharFormat f;
    f.setFontStyleStrategy(autoFont ? QFont::PreferDefault : QFont::NoFontMerging);
    if (index < 0 || index >= static_cast<int>(styles.size())) return f;
    const RichTextStyle& s = styles[static_cast<size_t>(index)];
    // Only the low 24 bits are used as RGB; DefaultColor leaves the control's colour. Charset is
    // not read here.
    if (s.Color != RichTextStyle::DefaultColor) f.setForeground(QColor::fromRgb(s.Color & 0xFFFFFFu));
    if (!s.Font.isEmpty()) f.setFontFamilies(QStringList{s.Font});
    if (s.Style & RichTextStyle::fsBold) f.setFontWeight(QFont::Bold);
    if (s.Style & RichTextStyle::fsItalic) f.setFontItalic(true);
    if (s.Style & RichTextStyle::fsUnderline) f.setFontUnderline(true);
    if (s.Style & RichTextStyle::fsStrikeOut) f.setFontStrikeOut(true);
    if (s.Size > 0) f.setFontPointSize(s.Size);
    if (s.Pitch == RichTextStyle::fpFixed) f.setFontFixedPitch(true);
    return f;
}
} // namespace

void LingoRichEdit::renderLine(int lineIndex) {
    const QTextBlock block = document()->findBlockByNumber(lineIndex);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // Removing the selection up to the end of the block keeps its separator, so the block count is
    // unchanged.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    for (const Piece& p : parseLine(lines_.at(lineIndex), lexicon_, true))
        cursor.insertText(p.text, charFormat(styles_, p.style, autoFont_));
}

void LingoRichEdit::translate() {
    clear();
    applyAutoFont();
    QTextCursor cursor(document());
    // The first line uses the single block clear() leaves; each later line gets its own block,
    // restoring block i = lines_[i].
    for (int i = 0; i < linesCount(); ++i) {
        if (i > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        for (const Piece& p : parseLine(lines_.at(i), lexicon_, true))
            cursor.insertText(p.text, charFormat(styles_, p.style, autoFont_));
    }
}

bool LingoRichEdit::saveToStream(QIODevice& stream, std::optional<LanguageFileEncoding> encoding) const {
    QString text;
    for (const QString& line : lines_)
        text += line + u'\n';
    const QByteArray bytes = encoding ? encodeLanguageText(text, *encoding) : text.toUtf8();
    // Succeeds only when every byte was taken.
    return stream.write(bytes) == bytes.size();
}

bool LingoRichEdit::loadFromStream(QIODevice& stream) {
    const QByteArray bytes = stream.readAll();
    lines_ = splitLines(decodeLanguageText(bytes));
    // Decoding always yields text, so loading cannot fail; empty input still leaves the one empty
    // line.
    if (lines_.isEmpty()) lines_.append(QString());
    translate();
    return true;
}

bool LingoRichEdit::saveToFile(const QString& path, std::optional<LanguageFileEncoding> encoding) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // QSaveFile writes to a temporary file; after cancelWriting the target is left untouched, and
    // only commit replaces it.
    if (!saveToStream(file, encoding)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool LingoRichEdit::loadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return loadFromStream(file);
}

} // namespace lingo
