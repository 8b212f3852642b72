#include "serving.h"

#include "printer_window.h"

#include <QMetaObject>
#include <QPointer>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace emulator::window {

// The server's news, carried to the window's thread.
class Serving::ToWindow : public Observer {
public:
    explicit ToWindow(PrinterWindow &window) : m_window(&window) {}

    template <typename F> void post(F f)
    {
        QMetaObject::invokeMethod(
            m_window.data(), [w = m_window, f = std::move(f)] { f(*w); }, Qt::QueuedConnection);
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
        post([row](PrinterWindow &w) { w.logged(row); });
    }
    void standing(const Standing &s) override
    {
        post([s](PrinterWindow &w) { w.standing(s); });
    }
    void line(const LineInfo &info) override
    {
        post([info](PrinterWindow &w) { w.line(info); });
    }
    void peer(Peer p) override
    {
        post([p](PrinterWindow &w) { w.peer(p); });
    }

    QPointer<PrinterWindow> m_window;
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
}

void Serving::start()
{
    m_thread = std::thread([this, triggers = m_first_triggers] {
        if (m_control)
            m_control->control(*m_emulator);
        m_emulator->announce();
        if (m_control)
            m_control->announce();
        for (const Trigger t : triggers)
            m_emulator->take(t);
        const int status = m_emulator->run(m_stop, m_triggers[0]);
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
    for (const int fd : {m_stop, m_triggers[0], m_triggers[1]})
        close(fd);
}

void Serving::take(Trigger trigger)
{
    const std::string line = std::string(name_of(trigger)) + "\n";
    write_all(m_triggers[1], line);
}

} // namespace emulator::window
