// The library's side: answers as a printer might garble them. Decoding never
// fails loudly, and an answer it reads back encodes to the same answer.
#include "chunks.h"
#include "wire.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    wire::Decoder decoder(1u << 16);
    inPieces(data, size, [&](std::string_view piece) {
        while (!piece.empty()) {
            const auto step = decoder.feed(piece);
            piece.remove_prefix(step.consumed);
            if (step.event != wire::Decoder::Event::Frame)
                continue;
            const auto answer = wire::decode_answer(decoder.payload());
            if (!answer) {
                if (decoder.payload().size() >= 2)
                    std::abort();
                continue;
            }
            wire::Decoder again;
            const auto envelope = wire::encode_answer(*answer, decoder.number());
            again.feed(*envelope);
            if (wire::decode_answer(again.payload()) != answer ||
                again.number() != decoder.number())
                std::abort();
        }
    });
    return 0;
}
