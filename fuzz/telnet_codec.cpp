// Telnet from arbitrary bytes: taken as a server's stream, cut where the
// first byte says, nothing crashes and the cut changes nothing until the
// server turns on compression; taken as
// serial bytes, they go out and come back in as they were.
#include "telnet_codec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t cut = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);

    rd64kv32::TelnetCodec whole, pieces;
    std::string from_whole, from_pieces;
    whole.receive(bytes, from_whole);
    pieces.receive(bytes.substr(0, cut), from_pieces);
    pieces.receive(bytes.substr(std::min(cut, bytes.size())), from_pieces);
    // Compression the server turned on ends the connection; libtelnet drops
    // what does not inflate one piece at a time.
    if (whole.compressed() != pieces.compressed())
        std::abort();
    if (!whole.compressed() &&
        (from_whole != from_pieces || whole.take_output() != pieces.take_output() ||
         whole.com_port() != pieces.com_port()))
        std::abort();
    whole.take_notes();

    rd64kv32::TelnetCodec out, in;
    out.send(bytes);
    std::string back;
    in.receive(out.take_output(), back);
    if (back != bytes)
        std::abort();
    return 0;
}
