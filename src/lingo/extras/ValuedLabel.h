/*
 * Declares a QLabel whose text is assembled from four properties: a name, a separator, a count of
 * blanks and a value. Each is exposed as a Qt property, so it can be set from outside code and
 * designer forms. Every setter leads to one private rebuild that sets the label text, so the text
 * always matches the last values set. The blank count is kept in 8 bits but offered to the
 * property system as uint through a pair of private accessors.
 */
#pragma once
#include <QLabel>
#include <QString>
#include <cstdint>

namespace lingo {

// Shows ValueName, ValueSeparator, ValueSpaces blanks and Value. Only
// ValueName is translated, so the value survives a language switch.
class ValuedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Value READ value WRITE setValue)
    Q_PROPERTY(QString ValueName READ valueName WRITE setValueName)
    Q_PROPERTY(QString ValueSeparator READ valueSeparator WRITE setValueSeparator)
    Q_PROPERTY(uint ValueSpaces READ valueSpacesProperty WRITE setValueSpacesProperty)
public:
    explicit ValuedLabel(QWidget* parent = nullptr);

    QString value() const { return value_; }
    void setValue(const QString& value);
    QString valueName() const { return valueName_; }
    void setValueName(const QString& name);
    QString valueSeparator() const { return separator_; }
    void setValueSeparator(const QString& separator);
    uint8_t valueSpaces() const { return spaces_; }
    void setValueSpaces(uint8_t spaces);

private:
    // The property system sees uint; the stored count is 8 bits.
    uint valueSpacesProperty() const { return spaces_; }
    // Values above 255 wrap: 300 is stored as 44.
    void setValueSpacesProperty(uint spaces) { setValueSpaces(static_cast<uint8_t>(spaces)); }
    void rebuild();

    QString value_, valueName_, separator_;
    uint8_t spaces_ = 0;
};

} // namespace lingo
