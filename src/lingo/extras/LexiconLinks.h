#pragma once
// Lexicon links "«#n;" and style marks "¬#n;" ... "¬;" inside source lines.
#include <QChar>
#include <QString>
#include <vector>

namespace lingo {

class Lexicon;


inline constexpr QChar LinkStart(0x00AB); // «
inline constexpr QChar MarkStart(0x00AC); // ¬

struct Piece {
    QString text;
    int style; // -1: the control's default attributes
};

// Splits a source line into runs of one style each, links completed.
std::vector<Piece> parseLine(const QString& line, const Lexicon* lexicon, bool withMarks);
QString completeLinks(const QString& line, const Lexicon* lexicon);


} // namespace lingo
