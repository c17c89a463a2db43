#pragma once
#include "lingo/lexicons/LexiconView.h"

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
    virtual int count() const = 0;
    virtual QString string(int index) const = 0;
    virtual QVariant object(int /*index*/) const { return {}; }
    virtual void append(const QString& text, const QVariant& object) = 0;
    // The whole content at once. Views onto widgets update rows in place, so a
    // language switch keeps the user's current row.
    virtual void assign(const QStringList& texts, const QVariantList& objects) = 0;
};

// Views onto the usual storage; the storage must outlive the view's use.
// A destroyed widget is simply no longer written to.
std::unique_ptr<ControlledStrings> controlledList(QStringList& list);
std::unique_ptr<ControlledStrings> controlledList(QListWidget* list);
std::unique_ptr<ControlledStrings> controlledList(QComboBox* combo);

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

    ControlledStrings* controlled() const { return controlled_.get(); }
    Lexicon* assignedLexicon() const { return lexicon_; }

    int count() const { return static_cast<int>(lines_.size()); }
    const QStringList& strings() const { return lines_; }
    QVariant objects(int index) const { return objects_.value(index); }

    int add(const QString& text) { return addObject(text, QVariant()); }
    int addObject(const QString& text, const QVariant& object);
    // Index operations outside the list do nothing.
    void insert(int index, const QString& text) { insertObject(index, text, QVariant()); }
    void insertObject(int index, const QString& text, const QVariant& object);
    void removeAt(int index);
    void exchange(int index1, int index2);
    void clear();
    // compare(list, i, j) < 0 puts line i before line j; equal lines keep their order.
    using SortCompare = std::function<int(const LingoStrings& list, int index1, int index2)>;
    void customSort(const SortCompare& compare);

    // Refills the controlled list with every source line completed.
    void translate() override;

private:
    QString complete(const QString& line) const;

    std::unique_ptr<ControlledStrings> controlled_;
    QPointer<Lexicon> lexicon_;
    QStringList lines_;
    QVariantList objects_;
};

} // namespace lingo
