/*
 * Each setter stores its part and then rebuilds the plain-text label from the name, the separator,
 * spaces_ blanks and the value, in that order.
 */
#include "lingo/extras/ValuedLabel.h"

namespace lingo {

// ---- ValuedLabel ----

ValuedLabel::ValuedLabel(QWidget* parent) : QLabel(parent) {
    // Plain text, so any markup in the name or value shows as written.
    setTextFormat(Qt::PlainText);
    rebuild();
}

void ValuedLabel::setValue(const QString& value) {
    value_ = value;
    rebuild();
}

void ValuedLabel::setValueName(const QString& name) {
    valueName_ = name;
    rebuild();
}

void ValuedLabel::setValueSeparator(const QString& separator) {
    separator_ = separator;
    rebuild();
}

void ValuedLabel::setValueSpaces(uint8_t spaces) {
    spaces_ = spaces;
    rebuild();
}

void ValuedLabel::rebuild() {
    // Example: name "Size", separator ":", 2 spaces and value "10" give "Size:  10".
    setText(valueName_ + separator_ + QString(spaces_, u' ') + value_);
}

} // namespace lingo
