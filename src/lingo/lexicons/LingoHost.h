#pragma once
#include <QString>

class QObject;

namespace lingo {

// What a translation client or a lexicon asks of the engine it follows (the
// engine implements it): the lexicons live below the engine and never
// include it.
class LingoHost {
public:
    // The engine as an object, whose end ends every client's link to it.
    virtual QObject* hostObject() = 0;
    // Clients are told about every switch in the order they registered.
    virtual void registerClient(QObject* client) = 0;
    virtual void unregisterClient(QObject* client) = 0;
    // The text the language on screen gives item n of the lexicon of that
    // key (empty when none).
    virtual QString lexiconText(const QString& key, int n) = 0;
    // Whether the engine's own texts take the language file's.
    virtual bool translatesOwnTexts() const = 0;

protected:
    ~LingoHost() = default;
};

} // namespace lingo
