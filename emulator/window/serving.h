// Serving the printer on its line from a thread of its own, so the window
// stays live while a request is printed or a caller in this process waits
// on the line. What the server tells comes to the window on its thread;
// clicked triggers go to the server by name, one a line, as typed ones do.
#pragma once

#include "control.h"
#include "options.h"
#include "server.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace emulator::window {

class PrinterWindow;

class Serving {
public:
    // The printer on line, telling window what happens; window (and control,
    // when there is one) must outlive this. Nothing is served before start().
    Serving(const Options &options, std::unique_ptr<Line> line, PrinterWindow &window,
            control::Control *control = nullptr);
    // Stops the server and waits for its thread.
    ~Serving();
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

    // The printer kept in file (--state), before start(); false, and why,
    // for a file it cannot take.
    // A state restored is told to the window with its counters.
    bool keepState(std::unique_ptr<StateFile> file, std::string &why);
    // Announces the line, takes the options' triggers and serves until a
    // stop signal on signal_fd (signals.h) or this object's end. The server
    // takes the signal itself: however far behind the window is, nothing
    // new is taken after it.
    void start(int signal_fd = -1);
    // Hands a trigger to the printer; from the window's thread.
    void take(Trigger trigger);
    // Called on the window's thread once the server ended, with its status;
    // by default the window's ended().
    void onEnded(std::function<void(int)> ended) { *m_ended = std::move(ended); }

private:
    class ToWindow;
    std::unique_ptr<ToWindow> m_to_window;
    std::unique_ptr<Emulator> m_emulator;
    std::shared_ptr<std::function<void(int)>> m_ended =
        std::make_shared<std::function<void(int)>>();
    int m_triggers[2] = {-1, -1};
    int m_stop = -1;
    std::vector<Trigger> m_first_triggers;
    control::Control *m_control;
    std::thread m_thread;
};

} // namespace emulator::window
