// The library's side: replies as a printer might garble them. Finding the
// acknowledgement and decoding never fail loudly; an acknowledgement found
// is exactly the bytes that end there, and an answer read back encodes to
// the same answer. Whatever comes before this request's answer, the answer
// after it is found, and what is found came whole under its number.
#include "answer_finder.h"
#include "chunks.h"
#include "wire.h"

#include <cstdlib>

namespace {

// The number the seeds' acknowledgements and answers carry.
constexpr std::uint32_t kNumber = 1;

void decode(wire::Decoder &decoder, std::string_view piece)
{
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
        if (wire::decode_answer(again.payload()) != answer || again.number() != decoder.number())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    wire::Decoder decoder(1u << 16);
    wire::AckFinder acks(kNumber);
    std::string taken; // what the finder took so far
    const std::string request = *wire::encode_request("F", kNumber);
    wire::AnswerFinder answers(kNumber, request, 1u << 16);
    std::string fed; // what the answer finder took
    bool found = false;
    inPieces(data, size, [&](std::string_view piece) {
        decode(decoder, piece);
        if (!found) {
            fed.append(piece);
            found = answers.feed(piece);
        }
        while (!piece.empty()) {
            const auto step = acks.feed(piece);
            if (step.consumed > piece.size() || (!step.found && step.consumed != piece.size()))
                std::abort();
            taken.append(piece.substr(0, step.consumed));
            piece.remove_prefix(step.consumed);
            if (!step.found)
                continue;
            if (!taken.ends_with(wire::encode_ack(acks.ack(), kNumber)))
                std::abort();
            acks = wire::AckFinder(kNumber);
            taken.clear();
        }
    });
    if (!found) {
        const std::string own = *wire::encode_answer({1, 2, "OWN"}, kNumber);
        fed.append(own);
        if (!answers.feed(own))
            std::abort();
    }
    if (fed.find(*wire::encode_answer(answers.answer(), kNumber)) == std::string::npos)
        std::abort();
    return 0;
}
