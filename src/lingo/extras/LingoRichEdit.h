#pragma once
#include "lingo/files/LanguageFile.h"
#include "lingo/lexicons/LexiconView.h"

#include <QPointer>
#include <QStringList>
#include <QTextEdit>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace lingo {

class Lexicon;


// One text style of a LingoRichEdit. Every field has a value that stands for
// the control's default.
struct RichTextStyle {
    static constexpr uint32_t DefaultColor = 0x20000000;
    static constexpr int DefaultCharset = 1;
    enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    enum : int { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

    uint32_t Color = DefaultColor; // 0x00RRGGBB, or DefaultColor
    QString Font;                  // empty = the control's font
    int Charset = DefaultCharset;  // kept for files and callers; fonts here choose scripts themselves
    uint8_t Style = 0;             // fsBold | fsItalic | ...
    int Size = 0;                  // points; 0 = the control's size
    int Pitch = fpDefault;

    bool operator==(const RichTextStyle&) const = default;
};
using RichTextStyles = std::vector<RichTextStyle>;

// A read-only rich-text view of source lines. Besides plain text a line may
// hold lexicon links «#n; and style marks: "¬#n;" opens style n, "¬;"
// returns to the style before it (remembered up to 32 levels deep).
// Ill-formed links and marks show as they are written.
class LingoRichEdit : public QTextEdit, public LexiconView {
    Q_OBJECT
    Q_PROPERTY(bool AutoFont READ autoFont WRITE setAutoFont)
public:
    static constexpr int MaxStyleDepth = 32;

    explicit LingoRichEdit(QWidget* parent = nullptr);
    ~LingoRichEdit() override;

    Lexicon* assignedLexicon() const { return lexicon_; }
    // Leaves the old lexicon's slaves, joins the new one's and renders again.
    void setAssignedLexicon(Lexicon* lexicon);
    // Whether characters that the chosen font lacks are taken from other fonts.
    bool autoFont() const { return autoFont_; }
    void setAutoFont(bool on);

    // A negative index appends a style; index n sets style n, filling the
    // missing ones below it with defaults. The result is the style's number.
    int setStyle(uint8_t style, int size, uint32_t color, const QString& fontName,
                 int charset = RichTextStyle::DefaultCharset, int pitch = RichTextStyle::fpDefault,
                 int styleIndex = -1);
    void assignStyles(const RichTextStyles& styles); // renders again
    void clearStyles();
    const RichTextStyles& getStyles() const { return styles_; }
    int stylesCount() const { return static_cast<int>(styles_.size()); }

    // The text wrapped in style marks (unchanged for a negative index).
    static QString format(const QString& text, int styleIndex);
    // Appends to the last line.
    void write(const QString& text, int styleIndex = -1);
    void writeLn(const QString& text, int styleIndex = -1);
    void nextLine();
    // One empty line.
    void clearLines();
    int linesCount() const { return static_cast<int>(lines_.size()); }
    // The line as shown, and as written (empty outside the lines).
    QString readLineText(int lineIndex) const;
    QString readLineFText(int lineIndex) const;
    const QStringList& lmLines() const { return lines_; }
    // Index operations outside the lines do nothing, except that InsertLine
    // at linesCount() appends. The control always keeps one line: deleting
    // the only one empties it.
    void deleteLine(int lineIndex);
    void rewriteLine(int lineIndex, const QString& text, int styleIndex = -1);
    void insertLine(int lineIndex, const QString& text, int styleIndex = -1);
    // Renders every line again (links in the current language).
    void translate() override;
    QString getLink(int index) const;

    // The source lines as text, one per line; without an encoding UTF-8
    // without a byte-order mark. Reading recognises the byte-order marks of
    // the encoded forms. false when the file cannot be read or written.
    bool saveToFile(const QString& path, std::optional<LanguageFileEncoding> encoding = std::nullopt) const;
    bool loadFromFile(const QString& path);
    bool saveToStream(QIODevice& stream, std::optional<LanguageFileEncoding> encoding = std::nullopt) const;
    bool loadFromStream(QIODevice& stream);

private:
    void renderLine(int lineIndex);
    void applyAutoFont();

    QPointer<Lexicon> lexicon_;
    bool autoFont_ = true;
    QStringList lines_{QString()};
    RichTextStyles styles_;
};

} // namespace lingo
