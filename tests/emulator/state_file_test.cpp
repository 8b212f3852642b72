// The state file in-process: records appended after the snapshot are read
// back whole or not at all, wherever the file was cut; a damaged one with
// others after it is refused; and no file the state does not own is written.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using named_rows::PrintTo;
using namespace emulator_test;

const std::string kSnapshot = "fiscal-emulator state\nversion = 1\nchecksum = 01234567\n";

std::unique_ptr<emulator::StateFile> opened(const std::string &path, std::string &why)
{
    return emulator::StateFile::open(path, false, why);
}

// A snapshot and two records, as a running emulator leaves them.
std::string journal(const std::string &path)
{
    std::string why;
    auto file = opened(path, why);
    EXPECT_TRUE(file) << why;
    EXPECT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
    EXPECT_TRUE(file->append("run = 1 1b7c", why)) << why;
    EXPECT_TRUE(file->append("trigger = paper-out", why)) << why;
    return content_of(path);
}

TEST(StateFile, ARecordCutAtAnyByteIsTakenWholeOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    const std::string whole = journal(path);
    const std::size_t second = whole.rfind("trigger = ");
    ASSERT_NE(second, std::string::npos);
    for (std::size_t cut = kSnapshot.size(); cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        put(path, whole.substr(0, cut));
        std::string why;
        const auto file = opened(path, why);
        ASSERT_TRUE(file) << why;
        EXPECT_EQ(*file->snapshot(), kSnapshot);
        std::vector<std::string> taken;
        for (const auto &r : file->records())
            taken.push_back(r.payload);
        if (cut == whole.size()) {
            EXPECT_EQ(taken, (std::vector<std::string>{"run = 1 1b7c", "trigger = paper-out"}));
            EXPECT_EQ(file->torn_line(), 0);
        } else if (cut >= second) {
            EXPECT_EQ(taken, std::vector<std::string>{"run = 1 1b7c"});
            EXPECT_EQ(file->torn_line(), cut == second ? 0 : 5);
        } else {
            EXPECT_TRUE(taken.empty());
            EXPECT_EQ(file->torn_line(), cut == kSnapshot.size() ? 0 : 4);
        }
    }
}

TEST(StateFile, ADamagedRecordWithAnyLineAfterItIsRefused)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    std::string whole = journal(path);
    std::string second_bad = whole;
    second_bad[second_bad.rfind("paper")] ^= 0x01;
    for (const std::string &tail : {std::string(), std::string("garbage")}) {
        std::string text = (tail.empty() ? whole : second_bad + tail);
        text[text.find("1b7c")] ^= 0x01;
        put(path, text);
        std::string why;
        EXPECT_FALSE(opened(path, why));
        EXPECT_NE(why.find("line 4: a damaged record"), std::string::npos) << why;
        EXPECT_EQ(bytes_of(path), text);
    }
}

// A day as a running emulator leaves it: a printer's snapshot, then
// commands and a trigger, with the room made ahead still there.
std::string scripted_day(const std::string &path)
{
    emulator::Printer printer(3000);
    printer.execute(frame("09", {"1", "CAFE", "FF", "2", "450", "0"}));
    std::string why;
    auto file = opened(path, why);
    EXPECT_TRUE(file) << why;
    EXPECT_TRUE(file->write_snapshot(printer.saved(), why)) << why;
    std::uint32_t number = 100;
    for (const std::string &f : {frame("09", {"2", "PAO", "FF", "1", "150", "0"}),
                                 frame("32", {"D", "0000"}), frame("33", {"Dinheiro", "2000"})})
        EXPECT_TRUE(file->append(emulator::command_record(1797336000, f, ++number), why)) << why;
    EXPECT_TRUE(file->append("trigger = paper-low", why)) << why;
    EXPECT_TRUE(file->append(
        emulator::command_record(1797336001, frame("34", {"Obrigado"}), ++number), why))
        << why;
    return bytes_of(path);
}

// Every record in the file was acknowledged, so no bit changed may lose one:
// the file is refused, naming the line the bit is on when it is a record's
// (or the line after the last, in the room), or its snapshot is. The
// snapshot's own text is swept in saved_test.cpp; here from its checksum
// line on.
TEST(StateFile, EveryBitChangedIsRefusedWithItsLine)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    const std::string day = scripted_day(path);
    const std::size_t content = day.find_last_not_of('\0') + 1;
    const std::size_t checksum = day.find("\nchecksum = ") + 1;
    const std::size_t snapshot = day.find('\n', checksum) + 1;
    ASSERT_LT(content + 16, day.size());
    std::vector<std::size_t> bytes;
    for (std::size_t i = checksum; i < content + 16; ++i)
        bytes.push_back(i);
    bytes.push_back(day.size() - 1);
    emulator::Printer restored(3000);
    // Each bit is flipped in place and put back.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::size_t i : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(i) + " bit " + std::to_string(bit));
            const char flipped = static_cast<char>(day[i] ^ (1 << bit));
            ASSERT_EQ(pwrite(fd, &flipped, 1, static_cast<off_t>(i)), 1);
            std::string why;
            const auto file = opened(path, why);
            if (i < snapshot) {
                EXPECT_TRUE(!file || restored.restore(*file->snapshot())) << why;
            } else {
                EXPECT_FALSE(file) << "taken with " << file->records().size() << " records";
                const auto line =
                    1 + std::count(day.begin(), day.begin() + std::min(i, content), '\n');
                EXPECT_NE(why.find("line " + std::to_string(line) + ": a damaged record"),
                          std::string::npos)
                    << why;
            }
            ASSERT_EQ(pwrite(fd, &day[i], 1, static_cast<off_t>(i)), 1);
        }
    }
    close(fd);
    EXPECT_EQ(bytes_of(path), day) << "nothing written by a refused open";
}

TEST(StateFile, AnAppendIsOneRecordOnTheEndAndTheSnapshotStartsAnew)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    const std::string whole = journal(path);
    EXPECT_TRUE(whole.starts_with(kSnapshot));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 5);
    std::string why;
    {
        auto file = opened(path, why);
        ASSERT_TRUE(file) << why;
        // Past the room made ahead, more than once.
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(file->append("run = " + std::to_string(i) + " 1b7c", why)) << why;
    }
    auto file = opened(path, why);
    ASSERT_TRUE(file) << why;
    ASSERT_EQ(file->records().size(), 1002u);
    EXPECT_EQ(file->records().back().payload, "run = 999 1b7c");
    EXPECT_EQ(file->torn_line(), 0);
    ASSERT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
    EXPECT_EQ(content_of(path), kSnapshot);
}

// Each plants something at a name beside the state before it starts.
struct Planted {
    const char *name;
    const char *beside;  // ".new" or ".lock"
    bool hard_link;      // else a FIFO
    const char *refused; // empty: the state file is written all the same
};

class PlantedFile : public testing::TestWithParam<Planted> {};

TEST_P(PlantedFile, NeverHangsNorWritesThroughIt)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    const std::string victim = dir / "victim";
    const std::string planted = path + GetParam().beside;
    put(victim, "not the printer's\n");
    if (GetParam().hard_link)
        ASSERT_EQ(link(victim.c_str(), planted.c_str()), 0);
    else
        ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
    std::string why;
    auto file = opened(path, why);
    if (*GetParam().refused) {
        EXPECT_FALSE(file);
        EXPECT_NE(why.find(GetParam().refused), std::string::npos) << why;
    } else {
        ASSERT_TRUE(file) << why;
        EXPECT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
        EXPECT_EQ(content_of(path), kSnapshot);
    }
    EXPECT_EQ(bytes_of(victim), "not the printer's\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedFile,
    testing::Values(Planted{"FifoAtNew", ".new", false, ""},
                    Planted{"HardLinkAtNew", ".new", true, ""},
                    Planted{"FifoAtLock", ".lock", false, "is not a regular file"},
                    Planted{"HardLinkAtLock", ".lock", true, "has other names"}),
    named_rows::ByName());

TEST(StateFile, AStateFileWithAnotherNameIsRefused)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    put(path, kSnapshot);
    ASSERT_EQ(link(path.c_str(), (dir / "other").c_str()), 0);
    std::string why;
    EXPECT_FALSE(opened(path, why));
    EXPECT_NE(why.find("has other names"), std::string::npos) << why;
}

TEST(StateFile, AWriteIsRefusedOnceTheFileOrItsFolderIsNoLongerThere)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder made again" : "file removed");
        TempDir dir;
        const std::string sub = dir / "state";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        const std::string path = sub + "/printer.state";
        std::string why;
        auto file = opened(path, why);
        ASSERT_TRUE(file) << why;
        ASSERT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
        if (folder) {
            std::filesystem::remove_all(sub);
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
            put(path, kSnapshot);
        } else {
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        EXPECT_FALSE(file->append("run = 1 1b7c", why));
        EXPECT_NE(why.find("removed, moved or replaced"), std::string::npos) << why;
        if (folder) {
            EXPECT_FALSE(file->write_snapshot(kSnapshot, why)) << "flushed the folder removed";
        }
    }
}

} // namespace
