#pragma once
#include <QLabel>
#include <QString>
#include <cstdint>

namespace lingo {

// Shows ValueName, ValueSeparator, ValueSpaces blanks and Value. Only
// ValueName is translated, so the value survives a language switch.
class ValuedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(QString ValueName READ ValueName WRITE SetValueName)
    Q_PROPERTY(QString ValueSeparator READ ValueSeparator WRITE SetValueSeparator)
    Q_PROPERTY(uint ValueSpaces READ ValueSpacesProperty WRITE SetValueSpacesProperty)
public:
    explicit ValuedLabel(QWidget* parent = nullptr);

    QString Value() const { return value_; }
    void SetValue(const QString& value);
    QString ValueName() const { return valueName_; }
    void SetValueName(const QString& name);
    QString ValueSeparator() const { return separator_; }
    void SetValueSeparator(const QString& separator);
    uint8_t ValueSpaces() const { return spaces_; }
    void SetValueSpaces(uint8_t spaces);

private:
    uint ValueSpacesProperty() const { return spaces_; }
    void SetValueSpacesProperty(uint spaces) { SetValueSpaces(static_cast<uint8_t>(spaces)); }
    void rebuild();

    QString value_, valueName_, separator_;
    uint8_t spaces_ = 0;
};

} // namespace lingo
