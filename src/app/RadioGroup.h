#pragma once
#include "lingo/TranslatableItems.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class QRadioButton;

// A framed group of exclusive choices whose selection may also be
// none (-1), as a configuration with a negative PhoneConnection gives.
class RadioGroup : public QGroupBox, public lingo::TranslatableItems {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int itemIndex() const;
    void setItemIndex(int index);
    // The choices' texts, translated as the group's items.
    QStringList lingoItems() const override;
    void setLingoItem(int index, const QString& text) override;
    QRadioButton* item(int index) const { return items_.value(index); }
signals:
    // A choice was selected, by the user or by setItemIndex.
    void chosen();

private:
    QList<QRadioButton*> items_;
};
