/*
 * A group box of radio buttons, one per given text, whose positions serve as indexes. itemIndex
 * returns the checked button's position, or -1 when none is checked. The lingo pair reads and
 * replaces the button texts by position, and an out-of-range position is ignored.
 */
#include "app/RadioGroup.h"

#include <QRadioButton>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    for (const QString& text : items) {
        auto* b = new QRadioButton(text, this);
        items_.append(b);
        // toggled fires for the button turning off as well as the one turning on, so filtering on
        // `on` gives one chosen per selection.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) emit chosen();
        });
    }
}

QStringList RadioGroup::lingoItems() const {
    QStringList out;
    for (const QRadioButton* b : items_)
        out.append(b->text());
    return out;
}

void RadioGroup::setLingoItem(int index, const QString& text) {
    if (index >= 0 && index < items_.size()) items_[index]->setText(text);
}

int RadioGroup::itemIndex() const {
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i]->isChecked()) return i;
    return -1;
}

void RadioGroup::setItemIndex(int index) {
    if (index < 0 || index >= items_.size()) {
        // An exclusive button refuses to be unchecked: lift the rule for a moment.
        for (QRadioButton* b : items_) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        return;
    }
    items_[index]->setChecked(true);
}
