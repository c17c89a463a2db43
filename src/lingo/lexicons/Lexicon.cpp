/*
 * Gives every lexicon its shared behaviour: expanding «#n; links inside texts, naming where the
 * language file keeps its items, asking the engine for an item's text, and passing a language
 * switch on to its registered views. completeString relies on each subclass's getItem,
 * maxItemIndex and isDefined. A link therefore shows whatever the subclass currently gives for
 * that item.
 */
#include "lingo/lexicons/Lexicon.h"

#include "lingo/lexicons/LexiconView.h"

#include <algorithm>

namespace lingo {

QString Lexicon::getLink(int n) const {
    return QStringLiteral("\u00AB#") + QString::number(n) + QLatin1Char(';');
}

QString Lexicon::completeString(const QString& text) const {
    QString out;
    out.reserve(text.size());
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len) {
        const QChar ch = text[i];
        // A link: «, "#", digits, ";" (at least three characters after the «).
        if (ch == QChar(0x00AB) && i + 1 < len && text[i + 1] == QLatin1Char('#') && len - (i + 1) >= 3) {
            // The digits must be ASCII and must end in ";": "«#12;" becomes item 12's text, while
            // "«#;" or a "«#12" without its ";" is copied as it stands.
            qsizetype j = i + 2;
            qint64 n = 0;
            bool big = false;
            while (j < len && text[j].isDigit() && text[j].unicode() < 128) {
                n = n * 10 + (text[j].unicode() - '0');
                if (n > 1000000) big = true, n = 1000000;
                ++j;
            }
            if (j > i + 2 && j < len && text[j] == QLatin1Char(';')) {
                const int item = static_cast<int>(n);
                out +=
                    !big && item <= maxItemIndex() && isDefined(item) ? getItem(item) : QStringLiteral("???");
                i = j + 1;
                continue;
            }
        }
        out += ch;
        ++i;
    }
    return out;
}

QString Lexicon::key() const {
    const QString owner = parent() ? parent()->objectName() : QString();
    // For an owner named "Main" and a lexicon named "Errors" the key is "Main.Errors"; an unnamed
    // lexicon uses "Main" alone, and a lexicon without an owner gives ".Errors".
    return objectName().isEmpty() ? owner : owner + QLatin1Char('.') + objectName();
}

QString Lexicon::engineText(int n) const {
    LingoHost* h = host();
    // Item numbers outside 0..65535 never reach the engine, because stored item numbers are 16
    // bits.
    if (!h || n < 0 || n > 65535) return {};
    return h->lexiconText(key(), n);
}

void Lexicon::addSlave(LexiconView* slave) {
    if (slave && std::find(slaves_.begin(), slaves_.end(), slave) == slaves_.end()) slaves_.push_back(slave);
}

void Lexicon::removeSlave(LexiconView* slave) {
    std::erase(slaves_, slave);
}

void Lexicon::applyLanguage() {
    // Iterates over a copy, since a view's translate may add or remove views; each view is looked
    // up again, so one removed meanwhile is not called.
    const auto now = slaves_;
    for (LexiconView* s : now)
        if (std::find(slaves_.begin(), slaves_.end(), s) != slaves_.end()) s->translate();
    LingoComponent::applyLanguage();
}

} // namespace lingo
