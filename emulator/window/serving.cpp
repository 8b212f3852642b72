#include "serving.h"

#include "printer_window.h"
#include "ready.h"

#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace emulator::window {

// The server's news, carried to the window's thread in batches: however fast
// the line goes, one call at most waits in the window's queue, and the log's
// rows of a batch go in together. The window stays as far behind as one
// batch takes to show, and a stop or a key press waits for no more.
class Serving::ToWindow : public Observer {
public:
    explicit ToWindow(PrinterWindow &window) : m_window(&window) {}

    // Runs f on the window's thread, in order with the rest.
    void post(std::function<void(PrinterWindow &)> f)
    {
        const std::lock_guard lock(m_batch->mutex);
        m_batch->news.push_back(std::move(f));
        schedule();
    }

    void printed(const std::string &utf8, std::chrono::milliseconds per_line,
                 bool ends_document) override
    {
        post([utf8, ms = static_cast<int>(per_line.count()), ends_document](PrinterWindow &w) {
            w.printed(utf8, ms, ends_document);
        });
    }
    void logged(const LogRow &row) override
    {
        const std::lock_guard lock(m_batch->mutex);
        m_batch->rows.push_back(row);
        schedule();
    }
    // Only the newest standing conditions of a batch are shown.
    void standing(const Standing &s) override
    {
        const std::lock_guard lock(m_batch->mutex);
        m_batch->standing = s;
        schedule();
    }
    void line(const LineInfo &info) override
    {
        post([info](PrinterWindow &w) { w.line(info); });
    }
    void peer(Peer p) override
    {
        post([p](PrinterWindow &w) { w.peer(p); });
    }
    void reset(const std::string &counters, const std::string &old_state) override
    {
        post([counters, old_state](PrinterWindow &w) { w.reset(counters, old_state); });
    }

private:
    // Shared with the call waiting in the window's queue, which may run after
    // this object is gone.
    struct Batch {
        std::mutex mutex;
        std::vector<std::function<void(PrinterWindow &)>> news;
        std::vector<LogRow> rows;
        std::optional<Standing> standing;
        bool scheduled = false;

        void show(PrinterWindow &window)
        {
            std::vector<std::function<void(PrinterWindow &)>> taken;
            std::vector<LogRow> taken_rows;
            std::optional<Standing> taken_standing;
            {
                const std::lock_guard lock(mutex);
                taken.swap(news);
                taken_rows.swap(rows);
                taken_standing.swap(standing);
                scheduled = false;
            }
            for (const auto &f : taken)
                f(window);
            if (taken_standing)
                window.standing(*taken_standing);
            if (!taken_rows.empty())
                window.logged(taken_rows);
        }
    };

    // With the batch's mutex held.
    void schedule()
    {
        if (m_batch->scheduled)
            return;
        m_batch->scheduled = true;
        QMetaObject::invokeMethod(
            m_window.data(),
            [batch = m_batch, w = m_window] {
                if (w)
                    batch->show(*w);
            },
            Qt::QueuedConnection);
    }

    QPointer<PrinterWindow> m_window;
    std::shared_ptr<Batch> m_batch = std::make_shared<Batch>();
};

Serving::Serving(const Options &options, std::unique_ptr<Line> line, PrinterWindow &window,
                 control::Control *control)
    : m_to_window(std::make_unique<ToWindow>(window)), m_control(control)
{
    m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pipe2(m_triggers, O_CLOEXEC) != 0)
        m_triggers[0] = m_triggers[1] = -1;
    m_emulator = std::make_unique<Emulator>(
        options, std::move(line), control ? control->observe(*m_to_window) : *m_to_window);
    m_first_triggers = options.triggers;
    *m_ended = [w = QPointer<PrinterWindow>(&window)](int status) {
        if (w)
            w->ended(status);
    };
}

bool Serving::keepState(std::unique_ptr<StateFile> file, std::string &why)
{
    const bool restoring = file->snapshot().has_value();
    const std::string path = file->path();
    if (!m_emulator->keep_state(std::move(file), why))
        return false;
    if (restoring) {
        m_to_window->post([path, counters = m_emulator->counters()](PrinterWindow &w) {
            w.restored(path, counters);
        });
    }
    return true;
}

void Serving::start(int signal_fd)
{
    listen_to_say([to = m_to_window.get()](const std::string &text) {
        to->post([text](PrinterWindow &w) { w.said(text); });
    });
    m_thread = std::thread([this, signal_fd, triggers = m_first_triggers] {
        if (m_control)
            m_control->control(*m_emulator);
        m_emulator->announce();
        if (m_control)
            m_control->announce();
        for (const Trigger t : triggers)
            m_emulator->take(t);
        tell_ready();
        const int status = m_emulator->run(signal_fd, m_triggers[0], m_stop);
        m_to_window->post([ended = m_ended, status](PrinterWindow &) {
            if (*ended)
                (*ended)(status);
        });
    });
}

Serving::~Serving()
{
    // Nothing may tell this gone object that the server ended.
    *m_ended = nullptr;
    const std::uint64_t one = 1;
    write_all(m_stop, std::string_view(reinterpret_cast<const char *>(&one), sizeof one));
    if (m_thread.joinable())
        m_thread.join();
    listen_to_say(nullptr);
    for (const int fd : {m_stop, m_triggers[0], m_triggers[1]})
        close(fd);
}

void Serving::take(Trigger trigger)
{
    const std::string line = std::string(name_of(trigger)) + "\n";
    write_all(m_triggers[1], line);
}

} // namespace emulator::window
