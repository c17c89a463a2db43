/*
 * Binds a list of source lines, each with an attached object, to outside storage through
 * ControlledStrings adapters, which show each line with its lexicon links completed. LingoStrings
 * keeps lines_ and objects_ as parallel lists and treats them as the source. Each edit changes
 * them, then either appends one completed entry or calls translate, which completes every line and
 * hands the whole list to assign at once. The widget adapters hold QPointers, so once the widget
 * is destroyed they read as empty and write nothing. The QStringList adapter holds a reference and
 * drops the objects.
 */
#include "lingo/extras/LingoStrings.h"

#include "lingo/extras/LexiconLinks.h"
#include "lingo/lexicons/Lexicon.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace lingo {

namespace {

// ---- controlled lists ----

class StringListView : public ControlledStrings {
public:
    explicit StringListView(QStringList& list) : list_(list) {}
    int count() const override { return static_cast<int>(list_.size()); }
    QString string(int index) const override { return list_.value(index); }
    // A QStringList has no room for objects, so both writers ignore them and object() stays the
    // base class's empty value.
    void append(const QString& text, const QVariant&) override { list_.append(text); }
    void assign(const QStringList& texts, const QVariantList&) override { list_ = texts; }

private:
    QStringList& list_;
};

// Entries carry their object in Qt::UserRole.
class ListWidgetView : public ControlledStrings {
public:
    explicit ListWidgetView(QListWidget* list) : list_(list) {}
    int count() const override { return list_ ? list_->count() : 0; }
    QString string(int index) const override {
        const QListWidgetItem* item = list_ ? list_->item(index) : nullptr;
        return item ? item->text() : QString();
    }
    QVariant object(int index) const override {
        const QListWidgetItem* item = list_ ? list_->item(index) : nullptr;
        return item ? item->data(Qt::UserRole) : QVariant();
    }
    void append(const QString& text, const QVariant& object) override {
        if (!list_) return;
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, object);
    }
    // Rows are overwritten in place, missing rows appended and surplus rows removed from the end.
    // objects.value(i) gives an empty QVariant when the objects list is shorter than texts.
    void assign(const QStringList& texts, const QVariantList& objects) override {
        if (!list_) return;
        const int count = static_cast<int>(texts.size());
        for (int i = 0; i < count; ++i) {
            if (i < list_->count()) {
                list_->item(i)->setText(texts.at(i));
                list_->item(i)->setData(Qt::UserRole, objects.value(i));
            } else {
                append(texts.at(i), objects.value(i));
            }
        }
        while (list_->count() > count)
            delete list_->takeItem(list_->count() - 1);
    }

private:
    QPointer<QListWidget> list_;
};

// Entries carry their object as the item's data.
class ComboBoxView : public ControlledStrings {
public:
    explicit ComboBoxView(QComboBox* combo) : combo_(combo) {}
    int count() const override { return combo_ ? combo_->count() : 0; }
    QString string(int index) const override { return combo_ ? combo_->itemText(index) : QString(); }
    QVariant object(int index) const override { return combo_ ? combo_->itemData(index) : QVariant(); }
    void append(const QString& text, const QVariant& object) override {
        if (combo_) combo_->addItem(text, object);
    }
    // Same in-place refill as the list widget view, for combo box items and their item data.
    void assign(const QStringList& texts, const QVariantList& objects) override {
        if (!combo_) return;
        const int count = static_cast<int>(texts.size());
        for (int i = 0; i < count; ++i) {
            if (i < combo_->count()) {
                combo_->setItemText(i, texts.at(i));
                combo_->setItemData(i, objects.value(i));
            } else {
                combo_->addItem(texts.at(i), objects.value(i));
            }
        }
        while (combo_->count() > count)
            combo_->removeItem(combo_->count() - 1);
    }

private:
    QPointer<QComboBox> combo_;
};

} // namespace

// ---- LingoStrings ----

std::unique_ptr<ControlledStrings> controlledList(QStringList& list) {
    return std::make_unique<StringListView>(list);
}
std::unique_ptr<ControlledStrings> controlledList(QListWidget* list) {
    // A null widget gives a null view, which the LingoStrings constructor rejects.
    return list ? std::make_unique<ListWidgetView>(list) : nullptr;
}
std::unique_ptr<ControlledStrings> controlledList(QComboBox* combo) {
    return combo ? std::make_unique<ComboBoxView>(combo) : nullptr;
}

LingoStrings::LingoStrings(std::unique_ptr<ControlledStrings> controlled, Lexicon* lexicon) {
    // Both checks come before anything is stored or registered, so a throw leaves no registration
    // behind.
    if (!controlled) throw std::invalid_argument("ControlledStrings must be assigned!");
    if (!lexicon) throw std::invalid_argument("Lexicon must be assigned!");
    controlled_ = std::move(controlled);
    lexicon_ = lexicon;
    // The storage's current texts and objects become the source lines; they are taken as written
    // and may hold links.
    for (int i = 0; i < controlled_->count(); ++i) {
        lines_.append(controlled_->string(i));
        objects_.append(controlled_->object(i));
    }
    lexicon->addSlave(this);
    // Lines taken over with links in them must not show the raw links until
    // the first switch.
    translate();
}

LingoStrings::~LingoStrings() {
    if (lexicon_) lexicon_->removeSlave(this);
}

QString LingoStrings::complete(const QString& line) const {
    return completeLinks(line, lexicon_);
}

int LingoStrings::addObject(const QString& text, const QVariant& object) {
    lines_.append(text);
    objects_.append(object);
    // Only the new entry goes to the storage, completed, while the source line keeps its links; no
    // refill is needed for an append.
    controlled_->append(complete(text), object);
    return count() - 1;
}

void LingoStrings::insertObject(int index, const QString& text, const QVariant& object) {
    // index == count() appends. The adapters have no insert, so the whole list is refilled.
    if (index < 0 || index > count()) return;
    lines_.insert(index, text);
    objects_.insert(index, object);
    translate();
}

void LingoStrings::removeAt(int index) {
    if (index < 0 || index >= count()) return;
    lines_.removeAt(index);
    objects_.removeAt(index);
    translate();
}

void LingoStrings::exchange(int index1, int index2) {
    if (index1 < 0 || index1 >= count() || index2 < 0 || index2 >= count()) return;
    lines_.swapItemsAt(index1, index2);
    objects_.swapItemsAt(index1, index2);
    translate();
}

void LingoStrings::clear() {
    lines_.clear();
    objects_.clear();
    // Empty lists make the adapters remove every row.
    controlled_->assign({}, {});
}

void LingoStrings::customSort(const SortCompare& compare) {
    if (!compare) return;
    // Indices are sorted instead of lines, so compare always sees the list in its old order during
    // the sort. stable_sort keeps rows that compare equal in place: a compare that always returns
    // 0 changes nothing.
    std::vector<int> order(static_cast<size_t>(count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    QStringList lines;
    QVariantList objects;
    for (int i : order) {
        lines.append(lines_.at(i));
        objects.append(objects_.at(i));
    }
    lines_ = std::move(lines);
    objects_ = std::move(objects);
    translate();
}

void LingoStrings::translate() {
    QStringList shown;
    shown.reserve(lines_.size());
    for (const QString& line : lines_)
        shown.append(complete(line));
    // Objects go with the shown texts so each row keeps its object after the refill.
    controlled_->assign(shown, objects_);
}

} // namespace lingo
