#pragma once

namespace lingo {

// An object that shows lexicon texts and redraws them after a switch.
class LexiconView {
public:
    virtual ~LexiconView() = default;
    virtual void translate() = 0;
};

} // namespace lingo
