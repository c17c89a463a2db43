#pragma once
#include "lingo/LexiconView.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class QListWidget;

namespace lingo {

class Lexicon;


// The list that a LingoStrings drives: a thin view onto storage that lives
// elsewhere (a QStringList, a list widget's rows, a combo box's items).
// Each entry may carry an attached value ("object"); storage that has no
// room for one drops it.
class ControlledStrings {
public:
    virtual ~ControlledStrings() = default;
    virtual int Count() const = 0;
    virtual QString String(int index) const = 0;
    virtual QVariant Object(int /*index*/) const { return {}; }
    virtual void Append(const QString& text, const QVariant& object) = 0;
    // The whole content at once. Views onto widgets update rows in place, so a
    // language switch keeps the user's current row.
    virtual void Assign(const QStringList& texts, const QVariantList& objects) = 0;
};

// Views onto the usual storage; the storage must outlive the view's use.
// A destroyed widget is simply no longer written to.
std::unique_ptr<ControlledStrings> ControlledList(QStringList& list);
std::unique_ptr<ControlledStrings> ControlledList(QListWidget* list);
std::unique_ptr<ControlledStrings> ControlledList(QComboBox* combo);

// Source lines that may hold lexicon links «#n;; the controlled list always
// shows them completed in the current language.
class LingoStrings : public LexiconView {
public:
    // Throws std::invalid_argument when either is missing. The controlled
    // list's current content becomes the first source lines.
    LingoStrings(std::unique_ptr<ControlledStrings> controlled, Lexicon* lexicon);
    ~LingoStrings() override;
    LingoStrings(const LingoStrings&) = delete;
    LingoStrings& operator=(const LingoStrings&) = delete;

    ControlledStrings* Controlled() const { return controlled_.get(); }
    Lexicon* AssignedLexicon() const { return lexicon_; }

    int Count() const { return static_cast<int>(lines_.size()); }
    const QStringList& Strings() const { return lines_; }
    QVariant Objects(int index) const { return objects_.value(index); }

    int Add(const QString& text) { return AddObject(text, QVariant()); }
    int AddObject(const QString& text, const QVariant& object);
    // Index operations outside the list do nothing.
    void Insert(int index, const QString& text) { InsertObject(index, text, QVariant()); }
    void InsertObject(int index, const QString& text, const QVariant& object);
    void Delete(int index);
    void Exchange(int index1, int index2);
    void Clear();
    // compare(list, i, j) < 0 puts line i before line j; equal lines keep their order.
    using SortCompare = std::function<int(const LingoStrings& list, int index1, int index2)>;
    void CustomSort(const SortCompare& compare);

    // Refills the controlled list with every source line completed.
    void Translate() override;

private:
    QString complete(const QString& line) const;

    std::unique_ptr<ControlledStrings> controlled_;
    QPointer<Lexicon> lexicon_;
    QStringList lines_;
    QVariantList objects_;
};

} // namespace lingo
