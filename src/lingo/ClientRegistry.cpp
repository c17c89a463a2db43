#include "lingo/ClientRegistry.h"

#include "lingo/LanguageChooser.h"
#include "lingo/LingoComponent.h"
#include "lingo/WindowTranslator.h"

namespace lingo {

void ClientRegistry::RegisterClient(QObject* client) {
    if (!client) return;
    for (const auto& c : components_)
        if (c == client) return;
    components_.emplace_back(client);
}

void ClientRegistry::UnregisterClient(QObject* client) {
    std::erase_if(components_, [client](const QPointer<QObject>& c) { return c.isNull() || c == client; });
}

std::vector<QObject*> ClientRegistry::Components() const {
    std::vector<QObject*> out;
    for (const auto& c : components_)
        if (c) out.push_back(c.data());
    return out;
}

void ClientRegistry::CallClientProcs() {
    // A client may go (or come) while another one retranslates: walk a copy
    // and skip the ones that went.
    std::vector<QPointer<QObject>> now(components_.begin(), components_.end());
    for (const auto& c : now)
        if (auto* comp = qobject_cast<LingoComponent*>(c.data())) comp->LanguageChanged();
}

void ClientRegistry::ChangeLangLists(const QStringList& languages, const QString& current, const FlagList& flags) {
    std::vector<QPointer<QObject>> now(components_.begin(), components_.end());
    for (const auto& c : now)
        if (auto* chooser = dynamic_cast<LanguageChooser*>(c.data()))
            chooser->ChangeLangList(languages, current, flags);
}

bool ClientRegistry::IsRegistered(const QString& ownerName, const QString& componentName) const {
    for (const auto& c : components_) {
        const auto* client = qobject_cast<const WindowTranslator*>(c.data());
        if (client && client->Owns(ownerName, componentName)) return true;
    }
    return false;
}

} // namespace lingo
