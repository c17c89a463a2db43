#pragma once
#include "lingo/LanguageChooser.h"
#include "lingo/LingoEngine.h"

#include <QComboBox>
#include <QPointer>

class QKeyEvent;
class QWheelEvent;

namespace lingo {

// Shows the engine's language list (text only) and switches the language
// when the user picks an entry. No window of the console uses it; the flag
// chooser (ui/LanguageFlagsCombo) is the one it shows.
class LanguageCombo : public QComboBox, public LanguageChooser {
    Q_OBJECT
    Q_PROPERTY(ComboStyle StyleCombo READ styleCombo WRITE setStyleCombo)
public:
    // Owner-drawn item heights have no counterpart here: every style is a
    // non-editable drop-down list; the value is kept for whoever reads it.
    enum ComboStyle { scDropDownList, scOwnerDrawFixed, scOwnerDrawVariable };
    Q_ENUM(ComboStyle)

    explicit LanguageCombo(QWidget* parent = nullptr);
    ~LanguageCombo() override;

    LingoEngine* engine() const { return engine_; }
    // As LanguageFlagsCombo::setLingoEngine.
    void setLingoEngine(LingoEngine* engine);
    ComboStyle styleCombo() const { return style_; }
    void setStyleCombo(ComboStyle style);

    void changeLangList(const QStringList& languages, const QString& current, const FlagList& flags) override;

protected:
    // As LanguageFlagsCombo's.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // As LanguageFlagsCombo::languagePicked.
    void languagePicked();

private:
    void picked(int index);

    QPointer<LingoEngine> engine_;
    ComboStyle style_ = scDropDownList;
};

} // namespace lingo
