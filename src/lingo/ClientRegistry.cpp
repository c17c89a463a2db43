/*
 * Keeps registered QObjects as guarded pointers in registration order and passes engine events to
 * them by type. LingoComponents apply the language, LanguageChoosers take the new list, and
 * WindowTranslators answer ownership questions. An entry whose object is destroyed becomes null;
 * walks skip it and unregisterClient() drops it.
 */
#include "lingo/ClientRegistry.h"

#include "lingo/LanguageChooser.h"
#include "lingo/WindowTranslator.h"
#include "lingo/lexicons/LingoComponent.h"

namespace lingo {

void ClientRegistry::registerClient(QObject* client) {
    if (!client) return;
    // A second registration of the same object is ignored, so each broadcast reaches it once.
    for (const auto& c : components_)
        if (c == client) return;
    components_.emplace_back(client);
}

void ClientRegistry::unregisterClient(QObject* client) {
    std::erase_if(components_, [client](const QPointer<QObject>& c) { return c.isNull() || c == client; });
}

std::vector<QObject*> ClientRegistry::components() const {
    std::vector<QObject*> out;
    for (const auto& c : components_)
        if (c) out.push_back(c.data());
    return out;
}

void ClientRegistry::callClientProcs() {
    // A client may go (or come) while another one retranslates: walk a copy
    // and skip the ones that went.
    std::vector<QPointer<QObject>> now(components_.begin(), components_.end());
    for (const auto& c : now)
        if (auto* comp = qobject_cast<LingoComponent*>(c.data())) comp->applyLanguage();
}

void ClientRegistry::changeLangLists(const QStringList& languages, const QString& current,
                                     const FlagList& flags) {
    std::vector<QPointer<QObject>> now(components_.begin(), components_.end());
    // dynamic_cast is used here because LanguageChooser is a plain interface rather than a
    // QObject.
    for (const auto& c : now)
        if (auto* chooser = dynamic_cast<LanguageChooser*>(c.data()))
            chooser->changeLangList(languages, current, flags);
}

bool ClientRegistry::isRegistered(const QString& ownerName, const QString& componentName) const {
    for (const auto& c : components_) {
        // Only translation clients can match.
        const auto* client = qobject_cast<const WindowTranslator*>(c.data());
        if (client && client->owns(ownerName, componentName)) return true;
    }
    return false;
}

} // namespace lingo
