// Reading fiscal-emulator's command line.
#include "options.h"

#include "line_speed.h"

#include <cerrno>
#include <cstdlib>

#include <getopt.h>

namespace emulator {

// The trigger list at the end comes from kTriggers, so the usage text names exactly the triggers
// that --fault and standard input accept.
void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: fiscal-emulator [--link PATH | --device PATH] [--baud N] [--framing DPS]\n"
                 "                       [--pace [--line-ms MS]] [--roll LINES]\n"
                 "                       [--byte-pause-ms MS] [--fault NAME]...\n"
                 "  --link PATH        also make a symbolic link to the new pseudo-terminal\n"
                 "  --device PATH      serve this serial device instead of a pseudo-terminal\n"
                 "  --baud N           the line speed, 1200 to 230400 (default 9600)\n"
                 "  --framing DPS      data bits, parity, stop bits (default 8N1)\n"
                 "  --pace             take and give bytes no faster than the line speed,\n"
                 "                     and take a printing time per printed line\n"
                 "  --line-ms MS       printing time of one line with --pace (default 25)\n"
                 "  --roll LINES       lines of paper on a fresh roll (default 3000)\n"
                 "  --byte-pause-ms MS pause between the bytes of a slow reply (default 50)\n"
                 "  --fault NAME       set a condition or arm a fault at start; repeatable\n"
                 "trigger names (also typed on standard input, one a line):\n ");
    for (const auto &t : kTriggers)
        std::fprintf(to, " %.*s", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(to, "\n");
}

namespace {

// Accepts only a whole decimal number within low and high. Empty text, trailing characters such as
// "9600x", and overflow reported through errno all return false and leave into unchanged.
bool parse_int(const char *text, int low, int high, int &into)
{
    char *end = nullptr;
    // strtol sets errno only on failure, so it is cleared first; otherwise an earlier error would
    // be read as this one.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        return false;
    into = static_cast<int>(value);
    return true;
}

} // namespace

// Fills o option by option and stops at the first bad one with a message on stderr. The return is
// true when the command line is usable; help is set for --help, and the caller shows usage.
bool parse_options(int argc, char **argv, Options &o, bool &help)
{
    // Each option is mapped to a single character for the switch below. The list ends with a
    // zeroed entry, as getopt_long requires.
    static const option kLong[] = {{"link", required_argument, nullptr, 'l'},
                                   {"device", required_argument, nullptr, 'd'},
                                   {"baud", required_argument, nullptr, 'b'},
                                   {"framing", required_argument, nullptr, 'F'},
                                   {"pace", no_argument, nullptr, 'P'},
                                   {"line-ms", required_argument, nullptr, 'L'},
                                   {"roll", required_argument, nullptr, 'r'},
                                   {"byte-pause-ms", required_argument, nullptr, 'p'},
                                   {"fault", required_argument, nullptr, 'f'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    // getopt_long prints no message of its own; the default case below reports the failing option
    // instead.
    opterr = 0;
    bool line_ms_given = false;
    // The short-option string is empty, so only the long options in kLong are recognised.
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'l':
            o.link = optarg;
            break;
        case 'd':
            o.device = optarg;
            break;
        case 'b':
            // A number within range is not enough: 9601 passes parse_int, but speed_code has no
            // code for it, so it is rejected.
            if (!parse_int(optarg, 1200, 230400, o.baud) || !wire::speed_code(o.baud)) {
                std::fprintf(stderr, "fiscal-emulator: --baud %s is not a line speed\n", optarg);
                return false;
            }
            break;
        case 'F':
            if (!wire::parse_framing(optarg)) {
                std::fprintf(stderr,
                             "fiscal-emulator: --framing %s is not data bits (5-8), parity (N, E, "
                             "O) and stop bits (1, 2), as in 8N1\n",
                             optarg);
                return false;
            }
            // The framing is kept as the text given, once parse_framing has accepted it.
            o.framing = optarg;
            break;
        case 'P':
            o.pace = true;
            break;
        case 'L':
            if (!parse_int(optarg, 0, 10000, o.line_ms)) {
                std::fprintf(stderr, "fiscal-emulator: --line-ms %s is not 0 to 10000\n", optarg);
                return false;
            }
            // Remembered so that --line-ms without --pace can be rejected after every option has
            // been read.
            line_ms_given = true;
            break;
        case 'r':
            if (!parse_int(optarg, 1, 1000000, o.roll)) {
                std::fprintf(stderr, "fiscal-emulator: --roll %s is not 1 to 1000000 lines\n",
                             optarg);
                return false;
            }
            break;
        case 'p':
            if (!parse_int(optarg, 0, 60000, o.byte_pause_ms)) {
                std::fprintf(stderr, "fiscal-emulator: --byte-pause-ms %s is not 0 to 60000\n",
                             optarg);
                return false;
            }
            break;
        case 'f':
            // The option may be repeated; the triggers are kept in the order given.
            if (const auto t = trigger_named(optarg)) {
                o.triggers.push_back(*t);
            } else {
                std::fprintf(stderr, "fiscal-emulator: no trigger is named %s\n", optarg);
                return false;
            }
            break;
        // Returns at once, so options after --help and the cross checks below are not looked at.
        case 'h':
            help = true;
            return true;
        default:
            // getopt_long has already moved optind past the failing option, so argv[optind - 1] is
            // that option.
            std::fprintf(stderr, "fiscal-emulator: unknown option or missing value: %s\n",
                         argv[optind - 1]);
            return false;
        }
    }
    // The emulator takes no plain arguments; the first one left after the options is reported.
    if (optind < argc) {
        std::fprintf(stderr, "fiscal-emulator: unexpected argument: %s\n", argv[optind]);
        return false;
    }
    // --link names the pseudo-terminal the emulator creates, so it is rejected together with
    // --device.
    if (!o.link.empty() && !o.device.empty()) {
        std::fprintf(stderr, "fiscal-emulator: --link is for a pseudo-terminal, not --device\n");
        return false;
    }
    if (line_ms_given && !o.pace) {
        std::fprintf(stderr, "fiscal-emulator: --line-ms is a printing time for --pace\n");
        return false;
    }
    return true;
}

} // namespace emulator
