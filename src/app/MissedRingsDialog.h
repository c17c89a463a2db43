#pragma once
#include "desk/MissedRing.h"

#include <QDialog>
#include <vector>

class LanguageModule;
class QListWidget;
class QPushButton;
namespace lingo {
class WindowTranslator;
}

// The list of missed rings: door phone, time (local) and the snapshot the
// ring left, newest first. Opening it is the desk's look at them.
class MissedRingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit MissedRingsDialog(LanguageModule& language, QWidget* parent = nullptr);

    // Shows these rings (oldest first, as the list keeps them).
    void setRings(const std::vector<MissedRing>& rings);

    QListWidget* list() const { return list_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* closeButton() const { return closeButton_; }

signals:
    void clearRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QListWidget* list_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    lingo::WindowTranslator* lingoClient_ = nullptr;
};
