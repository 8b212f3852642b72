// What the whole-chain tests share: the library's settings for a short wait,
// and the operator's way of sending a command.
#pragma once

#include "emulator_process.h"
#include "harness.h"
#include "ser2net.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chain {

using namespace std::chrono_literals;

// Short library waits keep a failing exchange quick.
constexpr auto kAck = 1000ms;
constexpr auto kAnswer = 1000ms;
constexpr auto kByteGap = 200ms;
// Far beyond any wait of the library: a window that takes this long hangs.
constexpr auto kNoHang = 10s;

inline void use_device(const std::string &device)
{
    setenv("RD64KV32_COM1", device.c_str(), 1);
    setenv("RD64KV32_ACK_TIMEOUT_MS", std::to_string(kAck.count()).c_str(), 1);
    setenv("RD64KV32_ANSWER_TIMEOUT_MS", std::to_string(kAnswer.count()).c_str(), 1);
    setenv("RD64KV32_BYTE_TIMEOUT_MS", std::to_string(kByteGap.count()).c_str(), 1);
}

inline void forget_device()
{
    for (const char *name : {"RD64KV32_COM1", "RD64KV32_ACK_TIMEOUT_MS",
                             "RD64KV32_ANSWER_TIMEOUT_MS", "RD64KV32_BYTE_TIMEOUT_MS"})
        unsetenv(name);
}

class ChainTest : public WindowTest {
protected:
    // As an operator does: a click into Comando clears the form, the code
    // typed there fills its sample parameters, then Enviar.
    std::chrono::milliseconds send(const QString &code)
    {
        // After a message box the watcher hands activation back on the next turn.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        click(form->Comando);
        form->Comando->setFocus(Qt::MouseFocusReason);
        type(code);
        const auto start = std::chrono::steady_clock::now();
        click(form->Enviar);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // After a send whose port could not be opened: the two boxes, no status
    // bit, and the memo's two lines, the empty status then the reason, which
    // this gives (empty when the memo is not so).
    std::string openFailureReason()
    {
        EXPECT_EQ(messages->texts, (QStringList{"Erro ao Abrir a Porta de Comunicação",
                                                "Problemas ao Enviar o Comando"}));
        EXPECT_EQ(checkedBoxes(), QStringList{});
        const QStringList lines = memo().split('\n');
        if (lines.size() != 2 || lines[0] != "ACK=0 ST1=0 ST2=0") {
            ADD_FAILURE() << "memo: " << memo().toStdString();
            return {};
        }
        return lines[1].toStdString();
    }
};

// How the library reaches the emulator's line: E2E_ROUTE unset, the
// pseudo-terminal itself; "socket" or "rfc2217", ser2net in front of it.
inline std::optional<peers::Form> route()
{
    const char *route = std::getenv("E2E_ROUTE");
    if (!route || !*route)
        return std::nullopt;
    if (std::string_view(route) == "socket")
        return peers::Form::Raw;
    if (std::string_view(route) == "rfc2217")
        return peers::Form::Rfc2217;
    throw std::invalid_argument(std::string("E2E_ROUTE is socket, rfc2217 or unset, not ") + route);
}

// The chain with fiscal-emulator as a child process at its far end.
class EmulatorTest : public ChainTest {
protected:
    void start(const std::vector<std::string> &args = {})
    {
        emulator = std::make_unique<emulator_test::EmulatorProcess>(args);
        ASSERT_FALSE(emulator->device().empty()) << emulator->log();
        reach(emulator->device());
    }
    // Sets COM1 to device, or to ser2net in front of it on the route's form.
    void reach(const std::string &device)
    {
        server.reset();
        if (const auto form = route()) {
            server = std::make_unique<peers::Ser2net>(*form, device);
            use_device(server->url());
        } else {
            use_device(device);
        }
    }
    void TearDown() override
    {
        ChainTest::TearDown();
        server.reset();
        emulator.reset();
        forget_device();
    }

    std::unique_ptr<emulator_test::EmulatorProcess> emulator;
    std::unique_ptr<peers::Ser2net> server;
};

} // namespace chain
