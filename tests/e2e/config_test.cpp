// The port named where a technician keeps it: a line in the user's settings
// file, with no variable set, reaches the emulator from the window; a wrong
// line there shows the window's two boxes and names the file and the line.
#include "chain.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace chain;

class UserFile : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        m_isolated = std::getenv("RD64KV32_CONFIG");
        char name[] = "/tmp/e2e_config.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
        // Not this machine's system file nor this user's: the test's own.
        unsetenv("RD64KV32_CONFIG");
        std::ofstream(m_dir / "system.conf") << "";
        setenv("RD64KV32_SYSTEM_CONFIG", (m_dir / "system.conf").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        EmulatorTest::TearDown();
        setenv("RD64KV32_CONFIG", m_isolated.c_str(), 1);
        unsetenv("RD64KV32_SYSTEM_CONFIG");
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_dir);
    }
    // The emulator's device and the short waits in the user's file alone.
    std::string write_user_file(const std::string &extra = {})
    {
        forget_device();
        const std::string file = m_dir / "rd64kv32.conf";
        std::ofstream(file) << "# the bench\nCOM1 = " << emulator->device()
                            << "\nACK_TIMEOUT_MS = " << kAck.count()
                            << "\nANSWER_TIMEOUT_MS = " << kAnswer.count()
                            << "\nBYTE_TIMEOUT_MS = " << kByteGap.count() << "\n"
                            << extra;
        return file;
    }
    std::string m_isolated;
    std::filesystem::path m_dir;
};

TEST_F(UserFile, PortFromItReachesTheEmulator)
{
    start();
    write_user_file();
    ASSERT_EQ(std::getenv("RD64KV32_COM1"), nullptr);
    send("39");
    EXPECT_EQ(checkedBoxes(), QStringList{"SACK"});
    EXPECT_TRUE(memo().startsWith("ACK=6 ST1=0 ST2=0\n")) << memo().toStdString();
    EXPECT_TRUE(messages->texts.isEmpty()) << messages->texts.join(", ").toStdString();
}

TEST_F(UserFile, BadValueShowsTheBoxesAndNamesFileAndLine)
{
    // The reason in English, whatever this desktop's language.
    const std::string saved = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C");
    start();
    const std::string file = write_user_file("BAUD = 96000\n");
    send("39");
    EXPECT_EQ(openFailureReason(), "cannot open \"COM1\": " + file +
                                       ", line 6: BAUD=96000 is not a supported rate "
                                       "(1200 to 230400)");
    std::setlocale(LC_MESSAGES, saved.c_str());
}

} // namespace
