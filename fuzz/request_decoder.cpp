// The printer's side: whatever arrives on the line, the decoder takes every
// byte, never reports more than it was fed, and every frame it accepts
// encodes back to an envelope it accepts again with the same payload.
#include "chunks.h"
#include "wire.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    wire::Decoder decoder(1u << 20);
    inPieces(data, size, [&](std::string_view piece) {
        while (!piece.empty()) {
            const auto step = decoder.feed(piece);
            if (step.consumed > piece.size() ||
                (step.consumed == 0 && step.event == wire::Decoder::Event::None))
                std::abort();
            piece.remove_prefix(step.consumed);
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            const std::string payload = decoder.payload();
            wire::Decoder again;
            const auto envelope = wire::encode_request(payload, decoder.number());
            const auto back = again.feed(*envelope);
            if (back.event != wire::Decoder::Event::Frame || again.payload() != payload ||
                again.number() != decoder.number() || back.consumed != envelope->size())
                std::abort();
        }
    });
    return 0;
}
