// Serving the printer on the line: requests in, answers out, the one-shot
// faults acted out on them, and the trigger names typed on standard input.
#pragma once

#include "answered.h"
#include "hook.h"
#include "line.h"
#include "observer.h"
#include "options.h"
#include "pace.h"
#include "printer.h"
#include "state_file.h"
#include "triggers.h"
#include "wire.h"

#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace emulator {

// Writes all of bytes to fd, again after an interruption; stops at an error.
void write_all(int fd, std::string_view bytes);
// One line on the log, standard error (console.h), after the program's name.
void say(const std::string &text);
// Also hands each said text to listener (fiscal-printer shows them in its
// window); set before serving starts and cleared after, nullptr for none.
void listen_to_say(std::function<void(const std::string &)> listener);

// At most this many faults and conditions wait at once, however they were
// armed.
inline constexpr std::size_t kArmedLimit = 1000;

// A one-shot fault, or a condition, waiting for the after-th command from
// now (1: the next).
struct Armed {
    Trigger trigger;
    int after;
};

// What is still to go out on the line, in steps: each waits its pause once
// the one before it is done, sends its bytes, then does its action.
struct Step {
    enum class Action { None, HangUp, Raise };
    std::chrono::milliseconds pause{0};
    std::string bytes;
    Action action = Action::None;
    // Goes out even when the next request comes first, as a slow printer's reply does.
    bool keep = false;
};

class Emulator {
public:
    Emulator(Options options, std::unique_ptr<Line> line, Observer &observer);

    // Names the line on standard error (the library's RD64KV32_COM1, the
    // link) and to the observer.
    void announce() const;
    // The counters as the next answer carries them: "COO=000012\r\nCCF=...".
    std::string counters() const { return m_printer.refusal().variables; }
    // Sets a condition on the printer, or arms a one-shot fault.
    void take(Trigger t);
    // The printer as the state file keeps it, or a new one written there;
    // false, and why, for a file it cannot take, which is left as it is.
    bool keep_state(std::unique_ptr<StateFile> file, std::string &why);
    // Runs until signal_fd (signals.h) or stop_fd (a stop asked for by the
    // program itself) turns readable or input_fd, where trigger names come
    // one a line, ends; 0 when it ended so, 1 when the line failed. The
    // paper and the log wait in their queues (console.h) while their
    // readers do not read.
    int run(int signal_fd, int input_fd = STDIN_FILENO, int stop_fd = -1);

    // armed.cpp, for the control socket (control/) on the serving thread.
    // Watches hook's descriptors too, after the line's own; hook outlives run().
    void attach(PollHook &hook) { m_hook = &hook; }
    // Arms a one-shot fault, or a condition raised just before it runs, for
    // the after-th command from now; false when one is armed for that
    // command already, or kArmedLimit are.
    bool arm(Trigger t, int after);
    // Each in the order of the command it takes.
    std::vector<Armed> armed() const;
    const Printer &printer() const { return m_printer; }
    // The printer's clock from now on. With a state file it is kept there
    // by keep_clock(), or before the next change kept, whichever is first;
    // clock_kept() says whether it is on disk yet.
    void set_clock(std::time_t now);
    bool clock_kept() const { return !m_clock_unkept && !m_clock_write.valid(); }
    // Starts writing the clock set, on a thread of its own so that no flush
    // holds the line, or collects the write under way once it has ended.
    // False once it could not be kept, and the emulator stops.
    bool keep_clock();
    // A clock's write is under way: keep_clock() collects it.
    bool clock_writing() const { return m_clock_write.valid(); }
    // When the line last brought a byte of a request.
    std::chrono::steady_clock::time_point last_request_byte() const { return m_last_byte; }

    // reset.cpp
    // Nothing of a request is on the line: none partway in or held back,
    // no answer still to go out.
    bool between_requests() const;
    // A new printer in place of this one, as --fresh starts one: a new
    // memory, a full roll, the computer's clock, no condition, nothing
    // armed and no request remembered. With a state file the old one is
    // set aside (moved_to says where) and the new one on disk first. For
    // between two requests. False, and why, when the file work failed:
    // nothing changed then, unless the state is lost and the emulator stops.
    bool reset(std::string &moved_to, std::string &why);

private:
    using Clock = std::chrono::steady_clock;
    // How long a hang-up waits for the far side to take the half answer: a
    // pseudo-terminal throws away what is unread when it closes. Well under
    // the library's 500 ms byte gap, so the caller sees the line drop, not a
    // pause.
    static constexpr std::chrono::milliseconds kDrainWait{200};

    // state.cpp: each keeps what changed the printer's state, durably, or
    // nothing when nothing did; false once it could not, and the emulator
    // stops.
    bool keep_command(std::uint32_t number, std::string_view frame, const wire::Answer &answer);
    bool keep_trigger(Trigger t);
    bool keep(const std::string &record);
    std::string clock_record() const;
    bool write_snapshot();
    bool replay(std::string_view record);
    // Whether the line has work that is due now, beside the descriptors in fds.
    bool line_waits(std::span<const pollfd> fds) const;

    // typed.cpp
    void raise(Trigger t);
    bool read_typed();
    void typed_line(std::string text);

    Clock::time_point finish_by();
    void drain() const;
    void tell_standing();
    void tell_peer(Peer peer);

    // requests.cpp
    bool receive();
    void deliver();
    void take_bytes(std::string_view in);
    std::optional<Trigger> next_fault();
    void queue(Step step);
    void drop_unsent();
    void damaged();
    void request(const std::string &frame);
    void repeat(std::uint32_t number, const Answered::Reply &before);
    bool hanging_up() const;

    // sending.cpp
    Clock::time_point next_write() const;
    void send();
    bool advance();

    struct Scheduled {
        Trigger trigger;
        long long at; // the count of requests that it takes
    };

    Options m_options;
    std::unique_ptr<Line> m_line;
    Observer &m_observer;
    Peer m_peer = Peer::Waiting;
    int m_input_fd = STDIN_FILENO;
    Printer m_printer;
    wire::Decoder m_decoder;
    Answered m_answered;
    std::deque<Trigger> m_pending;
    std::vector<Scheduled> m_scheduled;
    long long m_requests = 0;
    PollHook *m_hook = nullptr;
    std::deque<Step> m_outbox;
    Clock::time_point m_ready_at;
    Clock::time_point m_drain_until;
    bool m_seen_unread = false;
    Clock::time_point m_last_byte;
    std::string m_typed;
    bool m_typed_too_long = false;
    std::unique_ptr<StateFile> m_state;
    // The clock's write under way, if any (keep_clock()); every other use of
    // the state file waits for it first (settle_clock()). Declared after the
    // file, so it ends before the file closes.
    struct Written {
        bool kept = false;
        std::string why;
    };
    std::future<Written> m_clock_write;
    bool settle_clock();
    // The second a command runs in, one for all of it and kept with it;
    // between commands the printer reads the computer's clock.
    std::optional<std::time_t> m_now;
    bool m_state_lost = false;
    // A clock set since the state file last kept it.
    bool m_clock_unkept = false;
    // With --pace: bytes read from the line that have not yet had their time
    // on it, and the two directions' pace.
    std::string m_held;
    Pace m_in;
    Pace m_out;
};

} // namespace emulator
