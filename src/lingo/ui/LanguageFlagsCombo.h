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

// Shows the engine's language list with a 16 x 16 flag per entry.
class LanguageFlagsCombo : public QComboBox, public LanguageChooser {
    Q_OBJECT
public:
    explicit LanguageFlagsCombo(QWidget* parent = nullptr);
    ~LanguageFlagsCombo() override;

    LingoEngine* engine() const { return engine_; }
    // As LanguageCombo::SetLingoEngine; clearing the engine also clears the flags.
    void SetLingoEngine(LingoEngine* engine);

    // As LanguageCombo::OnChangeLanguage.
    std::function<void(QObject* sender)> OnChangeLanguage;

    void ChangeLangList(const QStringList& languages, const QString& current,
                        const FlagList& flags) override;

protected:
    // As LanguageCombo's.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void picked(int index);

    QPointer<LingoEngine> engine_;
};

} // namespace lingo
