#pragma once
#include "lingo/LanguageChooser.h"
#include "lingo/LingoEngine.h"

#include <QComboBox>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QWheelEvent;

namespace lingo {

class LingoEngine;

// Shows the engine's language list (text only) and switches the language
// when the user picks an entry.
class LanguageCombo : public QComboBox, public LanguageChooser {
    Q_OBJECT
    Q_PROPERTY(ComboStyle StyleCombo READ StyleCombo WRITE SetStyleCombo)
public:
    // Owner-drawn item heights have no counterpart here: every style is a
    // non-editable drop-down list; the value is kept for whoever reads it.
    enum ComboStyle { scDropDownList, scOwnerDrawFixed, scOwnerDrawVariable };
    Q_ENUM(ComboStyle)

    explicit LanguageCombo(QWidget* parent = nullptr);
    ~LanguageCombo() override;

    LingoEngine* engine() const { return engine_; }
    // Leaves the old engine's registry, joins the new one's and shows its
    // list at once.
    void SetLingoEngine(LingoEngine* engine);
    ComboStyle StyleCombo() const { return style_; }
    void SetStyleCombo(ComboStyle style);

    // Fired after every switch the user asked for here, refused or not
    // (sender = this chooser); the engine's CurrentLanguage tells the outcome.
    std::function<void(QObject* sender)> OnChangeLanguage;

    void ChangeLangList(const QStringList& languages, const QString& current,
                        const FlagList& flags) override;

protected:
    // A switch rebuilds every window: only a pick from the opened list (or
    // Enter there) switches. The wheel is left to the window behind the
    // chooser, and the keys that would step through the closed list open it.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void picked(int index);

    QPointer<LingoEngine> engine_;
    ComboStyle style_ = scDropDownList;
};

} // namespace lingo
