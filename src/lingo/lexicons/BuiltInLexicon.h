#pragma once
#include "lingo/lexicons/ProgrammableLexicon.h"

namespace lingo {

// The engine's own texts (the language manager's captions and messages) in
// English, Czech or Slovak; a language file's texts for it count only with
// the engine's translateLingo on.
class BuiltInLexicon : public ProgrammableLexicon {
    Q_OBJECT
public:
    using ProgrammableLexicon::ProgrammableLexicon;
    QString getItem(int n) const override;
};

// Built-in item numbers the engine and the manager use.
namespace BuiltInItem {
inline constexpr int ManagerTitle = 0;
inline constexpr int Add = 1;
inline constexpr int Edit = 2;
inline constexpr int ChooseSource = 3;
inline constexpr int Language = 4;
inline constexpr int SourceLanguage = 5;
inline constexpr int SourceString = 6;
inline constexpr int PropertyItem = 7;
inline constexpr int Translation = 8;
inline constexpr int Untranslate = 9;
inline constexpr int Group = 10;
inline constexpr int Object = 11;
inline constexpr int CreateHint = 12;
inline constexpr int UntranslateHint = 13;
inline constexpr int GroupHint = 14;
inline constexpr int BackHint = 15;
inline constexpr int NextHint = 16;
inline constexpr int ReadError = 17;
inline constexpr int NewName = 18;
inline constexpr int AlreadyExists = 19;
inline constexpr int LanguageFiles = 20;
inline constexpr int NewFileName = 21;
inline constexpr int SaveFailed = 22;
inline constexpr int NotFound = 23;
inline constexpr int CloseQuery = 24;
inline constexpr int FlagHint = 25;
inline constexpr int ImportFlag = 26;
inline constexpr int EraseFlag = 27;
inline constexpr int Save = 28;
inline constexpr int WrongPath = 29;
// The manager's refusals of a name or a picture that would harm the file.
inline constexpr int EmptyName = 30;
inline constexpr int BadNameCharacters = 31;
inline constexpr int BadPicture = 32;
// What a grid row's coloured marker means, for a screen reader and a tool tip.
inline constexpr int MarkUntranslated = 33;
inline constexpr int MarkTranslated = 34;
inline constexpr int MarkObsolete = 35;
inline constexpr int MarkNoReference = 36;
// The manager's warnings: a file that could not be saved where it goes, and
// a name that would make a hidden file.
inline constexpr int CannotWrite = 37;
inline constexpr int DotName = 38;
} // namespace BuiltInItem
inline constexpr int BuiltInTextCount = 39;

} // namespace lingo
