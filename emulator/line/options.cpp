// Reading fiscal-emulator's command line.
#include "options.h"

#include "line_speed.h"
#include "messages.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <getopt.h>

namespace emulator {

// The fixed text is followed by the trigger names from kTriggers on one line, each after a space,
// behind a leading space, so two names such as "slow" and "late" print as "  slow late".
void usage(std::FILE *to, const char *program)
{
    std::fprintf(to, tr("usage: %s [--link PATH | --device PATH] [--baud N] [--framing DPS]\n"),
                 program);
    std::fputs(
        tr("    [--pace [--line-ms MS]] [--roll LINES]\n"
           "    [--byte-pause-ms MS] [--late-ms MS] [--fault NAME]...\n"
           "    [--state FILE [--fresh]] [--control SOCKET]\n"
           "  --link PATH        also make a symbolic link to the new pseudo-terminal\n"
           "  --device PATH      serve this serial device instead of a pseudo-terminal\n"
           "  --baud N           the line speed, 1200 to 230400 (default 9600)\n"
           "  --framing DPS      data bits, parity, stop bits (default 8N1)\n"
           "  --pace             take and give bytes no faster than the line speed,\n"
           "                     and take a printing time per printed line\n"
           "  --line-ms MS       printing time of one line with --pace (default 25)\n"
           "  --roll LINES       lines of paper on a fresh roll (default 3000)\n"
           "  --byte-pause-ms MS pause between the bytes of a slow reply (default 50)\n"
           "  --late-ms MS       time from the ACK to the answer of a late reply (default 5300)\n"
           "  --fault NAME       set a condition or arm a fault at start; repeatable\n"
           "  --state FILE       keep the printer's memory in FILE across restarts\n"
           "  --fresh            move the state in FILE aside and start a new printer\n"
           "  --control SOCKET   take requests from tests on this Unix socket (docs/control.md)\n"
           "trigger names (also typed on standard input, one a line):\n"),
        to);
    std::fputs(" ", to);
    for (const auto &t : kTriggers)
        std::fprintf(to, " %.*s", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(to, "\n");
}

namespace {

// Takes the whole text as one decimal number in [low, high] and writes into only on success, so a
// refused value leaves the default in place.
bool parse_int(const char *text, int low, int high, int &into)
{
    char *end = nullptr;
    // errno is cleared first, so a value left by an earlier call is not read as an overflow here.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text refuses an empty string, and *end refuses trailing characters, as in "9600x".
    if (errno || end == text || *end || value < low || value > high)
        return false;
    into = static_cast<int>(value);
    return true;
}

// Says why the command line is refused; false, to return.
bool refuse(const std::string &why)
{
    std::fprintf(stderr, "fiscal-emulator: %s\n", why.c_str());
    return false;
}

// path from the working folder, or as it is when that cannot be read.
std::string absolute(const char *path)
{
    // The error_code form reports a failure instead of throwing, and the path is then kept as
    // given.
    std::error_code failed;
    const auto full = std::filesystem::absolute(path, failed);
    return failed ? std::string(path) : full.string();
}

} // namespace

// A later copy of an option overwrites an earlier one, except --fault, which adds to a list. The
// checks across options run only once every option has been read.
bool parse_options(int argc, char **argv, Options &o, bool &help)
{
    // Past any character, so a faulty long option (optopt its value) is never
    // taken for an unknown short one (optopt the character).
    enum : int {
        kLink = 256,
        kDevice,
        kBaud,
        kFraming,
        kPace,
        kLineMs,
        kRoll,
        kBytePause,
        kLateMs,
        kFault,
        kState,
        kFresh,
        kControl,
        kHelp
    };
    static const option kLong[] = {{"link", required_argument, nullptr, kLink},
                                   {"device", required_argument, nullptr, kDevice},
                                   {"baud", required_argument, nullptr, kBaud},
                                   {"framing", required_argument, nullptr, kFraming},
                                   {"pace", no_argument, nullptr, kPace},
                                   {"line-ms", required_argument, nullptr, kLineMs},
                                   {"roll", required_argument, nullptr, kRoll},
                                   {"byte-pause-ms", required_argument, nullptr, kBytePause},
                                   {"late-ms", required_argument, nullptr, kLateMs},
                                   {"fault", required_argument, nullptr, kFault},
                                   {"state", required_argument, nullptr, kState},
                                   {"fresh", no_argument, nullptr, kFresh},
                                   {"control", required_argument, nullptr, kControl},
                                   {"help", no_argument, nullptr, kHelp},
                                   {nullptr, 0, nullptr, 0}};
    // getopt prints nothing of its own; the default case writes the only message.
    opterr = 0;
    bool line_ms_given = false;
    // The empty short-option string accepts long options only, so any short option such as -x
    // comes back as an error.
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
        case kLink:
            o.link = optarg;
            break;
        case kDevice:
            o.device = optarg;
            break;
        case kBaud:
            // A value inside the range is still refused when wire::speed_code gives nothing for
            // it, as 1201 would be if no speed has that code.
            if (!parse_int(optarg, 1200, 230400, o.baud) || !wire::speed_code(o.baud)) {
                return refuse(
                    format(tr("--baud %s is not a line speed"), printable(optarg).c_str()));
            }
            break;
        case kFraming:
            // Only text that wire::parse_framing accepts is kept in o.framing.
            if (!wire::parse_framing(optarg)) {
                return refuse(format(tr("--framing %s is not data bits (5-8), parity (N, E, O) "
                                        "and stop bits (1, 2), as in 8N1"),
                                     printable(optarg).c_str()));
            }
            o.framing = optarg;
            break;
        case kPace:
            o.pace = true;
            break;
        case kLineMs:
            // 0 is allowed. line_ms_given is recorded for the check after the loop, because --pace
            // may come later on the command line.
            if (!parse_int(optarg, 0, 10000, o.line_ms)) {
                return refuse(
                    format(tr("--line-ms %s is not 0 to 10000"), printable(optarg).c_str()));
            }
            line_ms_given = true;
            break;
        case kRoll:
            if (!parse_int(optarg, 1, 1000000, o.roll)) {
                return refuse(
                    format(tr("--roll %s is not 1 to 1000000 lines"), printable(optarg).c_str()));
            }
            break;
        case kBytePause:
            if (!parse_int(optarg, 0, 60000, o.byte_pause_ms)) {
                return refuse(
                    format(tr("--byte-pause-ms %s is not 0 to 60000"), printable(optarg).c_str()));
            }
            break;
        case kLateMs:
            if (!parse_int(optarg, 0, 3600000, o.late_ms)) {
                return refuse(
                    format(tr("--late-ms %s is not 0 to 3600000"), printable(optarg).c_str()));
            }
            break;
        case kFault:
            // Each --fault appends its trigger in command-line order, and a name given twice is
            // kept twice.
            if (const auto t = trigger_named(optarg)) {
                o.triggers.push_back(*t);
            } else {
                return refuse(format(tr("no trigger is named %s"), printable(optarg).c_str()));
            }
            break;
        case kState:
            // "--state=" gives an empty argument, which would otherwise mean that no state is
            // kept.
            if (!*optarg)
                return refuse(tr("--state needs a file name"));
            o.state = optarg;
            break;
        case kFresh:
            o.fresh = true;
            break;
        case kControl:
            if (!*optarg)
                return refuse(tr("--control needs a socket name"));
            // Announced and removed by this name, whatever folder a client is in.
            o.control = absolute(optarg);
            break;
        case kHelp:
            // Returns at once: options after --help are not read, and the checks across options
            // are skipped. The caller is left to print the usage.
            help = true;
            return true;
        default: {
            // getopt stays on a word of short options until its last one,
            // so the word it just left may be the program's own name.
            const std::string word = optopt != 0 && optopt < kLink
                                         ? "-" + std::string(1, static_cast<char>(optopt))
                                         : argv[optind - 1];
            // For "--baud" as the last word, which has no value, optopt is kBaud, so the word is
            // taken from argv[optind - 1], "--baud" itself. An unknown "-x" gives "-x".
            return refuse(
                format(tr("unknown option or missing value: %s"), printable(word).c_str()));
        }
        }
    }
    // Only the first word that is not an option is named.
    if (optind < argc) {
        return refuse(format(tr("unexpected argument: %s"), printable(argv[optind]).c_str()));
    }
    // The checks run in this order, and only the first one that fails is reported.
    if (!o.link.empty() && !o.device.empty()) {
        return refuse(tr("--link is for a pseudo-terminal, not --device"));
    }
    if (o.fresh && o.state.empty()) {
        return refuse(tr("--fresh starts over the state of --state"));
    }
    // The default of 25 ms needs no --pace; only an explicit --line-ms does.
    if (line_ms_given && !o.pace) {
        return refuse(tr("--line-ms is a printing time for --pace"));
    }
    return true;
}

} // namespace emulator
