#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

namespace lingo {

class LingoEngine;

// Anything the engine tells about a switch that is not a visual control:
// translation clients and lexicons.
class LingoComponent : public QObject {
    Q_OBJECT
public:
    explicit LingoComponent(QObject* owner = nullptr);
    ~LingoComponent() override;

    LingoEngine* engine() const;
    // Leaves the old engine's registry and joins the new one's.
    void SetLingoEngine(LingoEngine* engine);

    // Fired after every switch (sender = this component).
    std::function<void(QObject* sender)> OnChangeLanguage;

    // Called by the engine after every switch.
    virtual void LanguageChanged();

private:
    QPointer<LingoEngine> engine_;
};

} // namespace lingo
