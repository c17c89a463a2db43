#include "lingo/extras/LingoRichEdit.h"

#include "lingo/Lexicon.h"
#include "lingo/extras/LexiconLinks.h"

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
    setReadOnly(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    applyAutoFont();
}

LingoRichEdit::~LingoRichEdit() {
    if (lexicon_) lexicon_->RemoveSlave(this);
}

void LingoRichEdit::SetAssignedLexicon(Lexicon* lexicon) {
    if (lexicon_ != lexicon) {
        if (lexicon_) lexicon_->RemoveSlave(this);
        lexicon_ = lexicon;
        if (lexicon) lexicon->AddSlave(this);
    }
    Translate();
}

void LingoRichEdit::SetAutoFont(bool on) {
    if (autoFont_ == on) return;
    autoFont_ = on;
    applyAutoFont();
    Translate();
}

// Font merging is what picks other fonts for characters the chosen one lacks.
void LingoRichEdit::applyAutoFont() {
    QFont font = document()->defaultFont();
    font.setStyleStrategy(autoFont_ ? QFont::PreferDefault : QFont::NoFontMerging);
    document()->setDefaultFont(font);
}

int LingoRichEdit::SetStyle(uint8_t style, int size, uint32_t color, const QString& fontName, int charset,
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
        return StylesCount() - 1;
    }
    if (styleIndex >= StylesCount()) styles_.resize(static_cast<size_t>(styleIndex) + 1);
    styles_[static_cast<size_t>(styleIndex)] = s;
    return styleIndex;
}

void LingoRichEdit::AssignStyles(const RichTextStyles& styles) {
    styles_ = styles;
    Translate();
}

void LingoRichEdit::ClearStyles() {
    styles_.clear();
}

QString LingoRichEdit::Format(const QString& text, int styleIndex) {
    if (styleIndex < 0) return text;
    return QString(kMarkStart) + u'#' + QString::number(styleIndex) + u';' + text + kMarkStart + u';';
}

void LingoRichEdit::Write(const QString& text, int styleIndex) {
    lines_.last() += Format(text, styleIndex);
    renderLine(LinesCount() - 1);
}

void LingoRichEdit::WriteLn(const QString& text, int styleIndex) {
    Write(text, styleIndex);
    NextLine();
}

void LingoRichEdit::NextLine() {
    lines_.append(QString());
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void LingoRichEdit::Clear() {
    lines_ = QStringList{QString()};
    clear();
    applyAutoFont();
}

QString LingoRichEdit::ReadLineText(int lineIndex) const {
    if (lineIndex < 0 || lineIndex >= LinesCount()) return {};
    return document()->findBlockByNumber(lineIndex).text();
}

QString LingoRichEdit::ReadLineFText(int lineIndex) const {
    return lines_.value(lineIndex);
}

void LingoRichEdit::DeleteLine(int lineIndex) {
    const int count = LinesCount();
    if (lineIndex < 0 || lineIndex >= count) return;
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
        cursor.setPosition(previous.position() + previous.length() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

void LingoRichEdit::RewriteLine(int lineIndex, const QString& text, int styleIndex) {
    if (lineIndex < 0 || lineIndex >= LinesCount()) return;
    lines_[lineIndex] = Format(text, styleIndex);
    renderLine(lineIndex);
}

void LingoRichEdit::InsertLine(int lineIndex, const QString& text, int styleIndex) {
    const int count = LinesCount();
    if (lineIndex < 0 || lineIndex > count) return;
    lines_.insert(lineIndex, Format(text, styleIndex));
    QTextCursor cursor(document());
    if (lineIndex == count) {
        cursor.movePosition(QTextCursor::End);
    } else {
        // Splitting at the start of the line leaves an empty line in its place.
        cursor.setPosition(document()->findBlockByNumber(lineIndex).position());
    }
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    renderLine(lineIndex);
}

QString LingoRichEdit::GetLink(int index) const {
    if (lexicon_) return lexicon_->GetLink(index);
    return QString(kLinkStart) + u'#' + QString::number(index) + u';';
}

namespace {
QTextCharFormat charFormat(const RichTextStyles& styles, int index, bool autoFont) {
    QTextCharFormat f;
    f.setFontStyleStrategy(autoFont ? QFont::PreferDefault : QFont::NoFontMerging);
    if (index < 0 || index >= static_cast<int>(styles.size())) return f;
    const RichTextStyle& s = styles[static_cast<size_t>(index)];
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
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    for (const Piece& p : parseLine(lines_.at(lineIndex), lexicon_, true))
        cursor.insertText(p.text, charFormat(styles_, p.style, autoFont_));
}

void LingoRichEdit::Translate() {
    clear();
    applyAutoFont();
    QTextCursor cursor(document());
    for (int i = 0; i < LinesCount(); ++i) {
        if (i > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        for (const Piece& p : parseLine(lines_.at(i), lexicon_, true))
            cursor.insertText(p.text, charFormat(styles_, p.style, autoFont_));
    }
}

bool LingoRichEdit::SaveToStream(QIODevice& stream, std::optional<LanguageFileEncoding> encoding) const {
    QString text;
    for (const QString& line : lines_)
        text += line + u'\n';
    const QByteArray bytes = encoding ? EncodeLanguageText(text, *encoding) : text.toUtf8();
    return stream.write(bytes) == bytes.size();
}

bool LingoRichEdit::LoadFromStream(QIODevice& stream) {
    const QByteArray bytes = stream.readAll();
    lines_ = SplitLines(DecodeLanguageText(bytes));
    if (lines_.isEmpty()) lines_.append(QString());
    Translate();
    return true;
}

bool LingoRichEdit::SaveToFile(const QString& path, std::optional<LanguageFileEncoding> encoding) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!SaveToStream(file, encoding)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool LingoRichEdit::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return LoadFromStream(file);
}

} // namespace lingo
