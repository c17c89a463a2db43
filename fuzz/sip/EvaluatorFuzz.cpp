// Client output in arbitrary pieces, mixed with commands, polls and answers:
// the evaluation must never crash, never grow without bound and keep its ids short.
#include "sip/LinphoneEvaluator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LinphoneEvaluator e;
    SecretMasker masker;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (!in.empty()) {
        const uint8_t op = static_cast<uint8_t>(in.front());
        in.remove_prefix(1);
        // The op byte's top five bits give the piece length, 0 to 31, clipped to the input left;
        // its low three bits pick the step. For example, op 0x2B takes 5 bytes and, since 0x2B & 7
        // is 3, answers a call with the first flag set (bit 8) and the second clear (bit 16).
        const size_t n = std::min<size_t>(in.size(), op >> 3);
        const std::string_view piece = in.substr(0, n);
        in.remove_prefix(n);
        switch (op & 7) {
        case 0:
        case 1:
        case 2: {
            e.evaluate(piece);
            const std::string masked = masker.mask(piece);
            if (masked.size() != piece.size()) std::abort();
            break;
        }
        case 3:
            e.answerIncomingCall((op & 8) != 0, (op & 16) != 0);
            break;
        case 4:
            e.command(std::string(piece));
            break;
        case 5:
            e.pollDue();
            break;
        case 6:
            e.callButton();
            break;
        case 7:
            (void)callIdFrom(piece);
            break;
        }
        // Checked after every step, so an id or held-command count that overflows for a moment and
        // shrinks later still aborts.
        if (e.connectedCallId.size() > MaxCallIdDigits || e.ringingCallId.size() > MaxCallIdDigits ||
            e.heldCommands() > 4096)
            std::abort();
    }
    return 0;
}
