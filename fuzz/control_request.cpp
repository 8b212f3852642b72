// The control socket's request handler fed arbitrary lines (several in a row,
// split at LF) against a printer double with a full journal and nearly all
// its faults armed: it never throws, and every reply is one JSON object, a
// return or an error, no longer than kReplyLimit.
#include "local_time.h"
#include "protocol.h"

#include <cstdlib>
#include <string_view>

namespace {

using namespace emulator;
using namespace emulator::control;

class Double : public Target {
public:
    explicit Double(const Journal &journal) : m_journal(journal)
    {
        for (std::size_t i = 0; i + 5 < kArmedLimit; ++i)
            m_armed.push_back({Trigger::Oversize, 1000000 - static_cast<int>(i)});
    }
    void trigger(Trigger t) override
    {
        if (t == Trigger::Clear)
            m_armed.clear();
        else if (is_one_shot(t))
            m_armed.push_back({t, 1});
    }
    bool arm(Trigger t, int after) override
    {
        if (m_armed.size() >= kArmedLimit)
            return false;
        m_armed.push_back({t, after});
        return true;
    }
    Status status() const override
    {
        Status s;
        s.armed = m_armed;
        s.clock = iso_time(m_now);
        return s;
    }
    void set_clock(std::time_t now) override { m_now = now; }
    const Journal &journal() const override { return m_journal; }
    bool reset(Reset &done, std::string &) override
    {
        m_armed.clear();
        done = Reset{};
        return true;
    }

private:
    const Journal &m_journal;
    std::vector<Armed> m_armed;
    std::time_t m_now = 1765800000;
};

// Lines and rows that are long as JSON: control characters come out as
// six bytes each.
const Journal &full_journal()
{
    static Journal journal = [] {
        Journal j(3000, 3000);
        for (int i = 0; i < 3000; ++i) {
            j.printed(std::string(200, '\x01') + "\n", std::chrono::milliseconds(0), false);
            j.logged({std::string(200, '\x02'), "ACK", 2, 0, "oversize"});
        }
        // Documents over those lines, one a receipt of many long items and
        // payments, so that its pages go on by them.
        std::vector<emulator::DocumentRecord> documents(300);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            auto &d = documents[i];
            d.kind = "receipt";
            d.first_line = static_cast<std::int64_t>(i) * 10;
            d.end_line = d.first_line + 10;
        }
        documents[7].items.assign(
            2000, {1, std::string(40, '\x03'), std::string(200, '\x04'), "UN", "FF"});
        documents[7].payments.assign(2000, {std::string(100, '\x05'), 1});
        j.documented(documents, 3000);
        return j;
    }();
    return journal;
}

void check(const json &reply)
{
    const std::string line = line_of(reply);
    if (line.size() > kReplyLimit || line.find('\n') != line.size() - 1)
        std::abort();
    const json back = json::parse(line);
    if (!back.is_object() || back.contains("return") == back.contains("error"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Double printer(full_journal());
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    for (;;) {
        const auto cut = rest.find('\n');
        const Outcome outcome = handle(rest.substr(0, cut), printer);
        if (outcome.reply.has_value() == outcome.wait.has_value())
            std::abort();
        if (outcome.reply)
            check(*outcome.reply);
        if (outcome.wait) {
            check(waited(*outcome.wait, outcome.wait->rows));
            check(timed_out(*outcome.wait, 0));
        }
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return 0;
}
