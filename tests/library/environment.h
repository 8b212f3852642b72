// A clean slate for reading settings: no RD64KV32_* variable, and the system
// and user files in a folder of the test's own, never this machine's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using Env = std::vector<std::pair<const char *, const char *>>;

// Written in binary so CRLF endings and NUL bytes reach the file as given; the mode is then set by
// chmod, so the umask cannot change it, which the ownership and mode checks depend on.
inline void write_file(const std::string &file, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), mode);
}

class Environment : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so variables in the shell running the tests cannot change what
        // read_settings finds.
        clear();
        if (const char *home = std::getenv("HOME"))
            m_home = home;
        // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; a null
        // result fails the test here.
        char name[] = "/tmp/settings_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_dir = name;
        std::filesystem::create_directory(m_dir / "user");
        // Named by its variable, the system file must exist.
        write(system_file(), "");
        setenv("RD64KV32_SYSTEM_CONFIG", system_file().c_str(), 1);
        // The user file is thus m_dir/user/rd64kv32.conf, absent until a test writes it.
        setenv("XDG_CONFIG_HOME", (m_dir / "user").c_str(), 1);
    }
    void TearDown() override
    {
        clear();
        unsetenv("XDG_CONFIG_HOME");
        // Restores HOME, which UserFileUnderHomeWithoutXdg changes.
        setenv("HOME", m_home.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    static void set(const Env &env)
    {
        for (const auto &[name, value] : env)
            setenv(name, value, 1);
    }
    std::string system_file() const { return m_dir / "rd64kv32.conf"; }
    std::string user_file() const { return m_dir / "user" / "rd64kv32.conf"; }
    std::string path(const char *name) const { return m_dir / name; }
    static void write(const std::string &file, const std::string &text, mode_t mode = 0644)
    {
        write_file(file, text, mode);
    }

    std::filesystem::path m_dir;

private:
    std::string m_home;
    // Every variable read_settings is tested with, including the two that name files.
    static void clear()
    {
        for (const char *name :
             {"RD64KV32_COM1", "RD64KV32_COM2", "RD64KV32_COM3", "RD64KV32_COM4", "RD64KV32_BAUD",
              "RD64KV32_FRAMING", "RD64KV32_FLOW", "RD64KV32_WRITE_TIMEOUT_MS",
              "RD64KV32_ACK_TIMEOUT_MS", "RD64KV32_ANSWER_TIMEOUT_MS", "RD64KV32_BYTE_TIMEOUT_MS",
              "RD64KV32_EXCHANGE_TIMEOUT_MS", "RD64KV32_CONNECT_TIMEOUT_MS", "RD64KV32_TRACE",
              "RD64KV32_CONFIG", "RD64KV32_SYSTEM_CONFIG"})
            unsetenv(name);
    }
};
