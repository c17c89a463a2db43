#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QObject;

namespace lingo {

class FlagList;

// The engine's client registry, in registration order. Destroyed clients
// drop out by themselves.
class ClientRegistry {
public:
    void registerClient(QObject* client);
    void unregisterClient(QObject* client);
    // LanguageChanged of every registered LingoComponent, in order.
    void callClientProcs();
    // Updates every registered language chooser.
    void changeLangLists(const QStringList& languages, const QString& current, const FlagList& flags);
    // A registered translation client's window matches: with an owner name,
    // the window is that owner and holds a component of that name (or of
    // the name's part before its first "." for a part of a component); with
    // none, the window's own name is the component name.
    bool isRegistered(const QString& ownerName, const QString& componentName) const;
    // The registered objects still alive, in order.
    std::vector<QObject*> components() const;

private:
    std::vector<QPointer<QObject>> components_;
};

} // namespace lingo
