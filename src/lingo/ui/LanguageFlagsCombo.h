#pragma once
#include "lingo/LanguageChooser.h"
#include "lingo/LingoEngine.h"

#include <QComboBox>
#include <QPointer>

class QKeyEvent;
class QWheelEvent;

namespace lingo {

// Shows the engine's language list with a 16 x 16 flag per entry.
class LanguageFlagsCombo : public QComboBox, public LanguageChooser {
    Q_OBJECT
public:
    explicit LanguageFlagsCombo(QWidget* parent = nullptr);
    ~LanguageFlagsCombo() override;

    LingoEngine* engine() const { return engine_; }
    // Leaves the old engine's registry, joins the new one's and shows its
    // list at once; clearing the engine also clears the flags.
    void setLingoEngine(LingoEngine* engine);

    void changeLangList(const QStringList& languages, const QString& current, const FlagList& flags) override;

protected:
    // A switch rebuilds every window: only a pick from the opened list (or
    // Enter there) switches. The wheel is left to the window behind the
    // chooser, and the keys that would step through the closed list open it.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // After every switch the user asked for here, refused or not; the
    // engine's currentLanguage tells the outcome.
    void languagePicked();

private:
    void picked(int index);

    QPointer<LingoEngine> engine_;
};

} // namespace lingo
