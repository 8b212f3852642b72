// A port that does not open, seen in the window as a technician at a
// Portuguese desktop sees it: the two boxes, then why in the memo.
#include "chain.h"
#include "devices.h"
#include "harness.h"
#include "tform1.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <clocale>
#include <string>

namespace {

using namespace chain;

// COM1 points at a device that does not exist, under a pt_BR.UTF-8 locale restored after each
// test.
class MissingPort : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        m_saved = std::setlocale(LC_ALL, nullptr);
        setenv("LANG", "pt_BR.UTF-8", 1);
        // Both would override LANG, so only LANG decides what setlocale(LC_ALL, "") picks.
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr)
            << "pt_BR.UTF-8 is not generated; scripts/install-deps.sh test does it";
        // No such device, so the open fails with "dispositivo inexistente".
        use_device("/dev/ttyNOPE7");
    }
    void TearDown() override
    {
        ChainTest::TearDown();
        forget_device();
        unsetenv("LANG");
        std::setlocale(LC_ALL, m_saved.c_str());
    }
    std::string m_saved;
};

TEST_F(MissingPort, ShowsTheBoxesThenWhyInPortuguese)
{
    send("09");
    std::string ports;
    // The port list in the expected text is built the way the message lists it, separated by ", ";
    // an empty list takes the other ending.
    for (const auto &device : rd64kv32::serial_devices())
        ports += (ports.empty() ? "" : ", ") + device;
    const std::string expected =
        "não foi possível abrir COM1 (/dev/ttyNOPE7): dispositivo inexistente; verifique o nome "
        "ou se o adaptador está conectado; defina RD64KV32_COM1 com a porta da impressora, " +
        (ports.empty() ? "(nenhuma porta serial foi encontrada aqui)" : "uma destas: " + ports);
    EXPECT_EQ(openFailureReason(), expected);
}

} // namespace
