#pragma once
#include "lingo/lexicons/LingoHost.h"

#include <QObject>
#include <QPointer>

namespace lingo {

// Anything the engine tells about a switch that is not a visual control:
// translation clients and lexicons.
class LingoComponent : public QObject {
    Q_OBJECT
public:
    explicit LingoComponent(QObject* owner = nullptr);
    ~LingoComponent() override;

    // The engine followed, while it lives; nullptr otherwise.
    LingoHost* host() const { return hostObject_ ? host_ : nullptr; }
    QObject* hostObject() const { return hostObject_; }
    // Leaves the old engine's registry and joins the new one's.
    void setLingoEngine(LingoHost* engine);

    // Called by the engine after every switch; ends with languageChanged.
    virtual void applyLanguage();

signals:
    // After every switch, once the component has taken the new language.
    void languageChanged();

private:
    LingoHost* host_ = nullptr;
    QPointer<QObject> hostObject_;
};

} // namespace lingo
