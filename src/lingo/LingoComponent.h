#pragma once
#include <QObject>
#include <QPointer>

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
    void setLingoEngine(LingoEngine* engine);

    // Called by the engine after every switch; ends with languageChanged.
    virtual void applyLanguage();

signals:
    // After every switch, once the component has taken the new language.
    void languageChanged();

private:
    QPointer<LingoEngine> engine_;
};

} // namespace lingo
