// Each write of a change failing in turn: what was acknowledged stays, what
// was not is not taken at the next start. And the state's files as others
// see them: private whatever the umask, set aside under names of their own,
// and noticed when replaced.
#include "emulator_process.h"
#include "local_time.h"
#include "named_rows.h"
#include "state_file.h"
#include "write_fault.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

// Named: the unity build puts it beside the other state tests.
namespace state_writes {

using named_rows::PrintTo;
using namespace emulator_test;
using Write = emulator::StateFile::Write;

const std::string kSnapshot = "fiscal-emulator state\nversion = 1\nchecksum = 01234567\n";
const std::string kNewSnapshot = "fiscal-emulator state\nversion = 1\nchecksum = 89abcdef\n";

std::unique_ptr<emulator::StateFile> opened(const std::string &path, std::string &why)
{
    return emulator::StateFile::open(path, false, why);
}

std::vector<std::string> payloads(const emulator::StateFile &file)
{
    std::vector<std::string> out;
    for (const auto &r : file.records())
        out.push_back(r.payload);
    return out;
}

class AWriteFails : public testing::TestWithParam<WriteCase> {};

// A record that failed to be kept is not in the file, and nothing is kept
// after it; one kept stays, whether the snapshot after it was written or not.
TEST_P(AWriteFails, LosesNothingKeptAndKeepsNothingRefused)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    std::string why;
    const bool snapshot_write = GetParam().write >= Write::Snapshot;
    {
        auto file = opened(path, why);
        ASSERT_TRUE(file) << why;
        ASSERT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
    }
    // No room left ahead, so the next record makes some; or a journal
    // grown past its floor, so the next record brings a snapshot.
    std::string text = kSnapshot;
    std::vector<std::string> before;
    for (int i = 0; i < (snapshot_write ? 1000 : 2); ++i) {
        before.push_back("run = " + std::to_string(i) + " 1b7c30397c317c434146457c46467c327c" +
                         "3435307c307c1b");
        char crc[16];
        std::snprintf(crc, sizeof crc, " %08x\n", wire::crc32(before.back()));
        text += before.back() + crc;
    }
    put(path, text);
    auto file = opened(path, why);
    ASSERT_TRUE(file) << why;
    ASSERT_EQ(payloads(*file), before);
    const std::string record = "trigger = paper-low";
    {
        WriteFault fault(GetParam().write);
        why.clear();
        const bool kept = file->keep(
            record, [] { return kNewSnapshot; }, why);
        EXPECT_EQ(kept, snapshot_write) << why;
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    }
    if (snapshot_write)
        before.push_back(record);
    // Refused from then on, the fault gone or not.
    EXPECT_FALSE(file->keep(
        "trigger = clear", [] { return kNewSnapshot; }, why));
    EXPECT_NE(why.find("could not be written before"), std::string::npos) << why;
    file.reset();
    auto again = opened(path, why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(again->torn_line(), 0);
    if (*again->snapshot() == kNewSnapshot) {
        EXPECT_EQ(GetParam().write, Write::FolderSync) << "renamed before the failure";
        EXPECT_TRUE(again->records().empty());
    } else {
        EXPECT_EQ(*again->snapshot(), kSnapshot);
        EXPECT_EQ(payloads(*again), before);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

INSTANTIATE_TEST_SUITE_P(Cases, AWriteFails,
                         testing::Values(WriteCase{"Room", Write::Room},
                                         WriteCase{"Record", Write::Record},
                                         WriteCase{"RecordSync", Write::RecordSync},
                                         WriteCase{"Snapshot", Write::Snapshot},
                                         WriteCase{"SnapshotSync", Write::SnapshotSync},
                                         WriteCase{"Rename", Write::Rename},
                                         WriteCase{"FolderSync", Write::FolderSync}),
                         named_rows::ByName());

const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});

// The emulator as a process on a disk that fills: a file size limit
// (RLIMIT_FSIZE) a little past the state, so that the room made for the
// records runs out partway. Each sale acknowledged is there at the next
// start; the one that was not is not, and the emulator stopped before its ACK.
TEST(StateOnAFullDisk, EverySaleAcknowledgedIsKeptAndNoOther)
{
    std::signal(SIGXFSZ, SIG_IGN);
    for (const off_t past : {0, 40, 100, 160, 220, 300, 500}) {
        SCOPED_TRACE("limit " + std::to_string(past) + " bytes past the state");
        TempDir dir;
        const std::string state = dir / "printer.state";
        {
            EmulatorProcess p({"--state", state});
            ASSERT_FALSE(p.device().empty()) << p.log();
        }
        // Room for two records before more must be made.
        put(state, content_of(state) + std::string(260, '\0'));
        rlimit was{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit limit = was;
        limit.rlim_cur = static_cast<rlim_t>(bytes_of(state).size() + past);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        int acknowledged = 0;
        {
            EmulatorProcess p({"--state", state});
            setrlimit(RLIMIT_FSIZE, &was);
            ASSERT_FALSE(p.device().empty()) << p.log();
            FarEnd far(p.device());
            for (int i = 0; i < 5; ++i) {
                const auto reply = far.exchange(kSale, 1000ms);
                if (reply.first != 6)
                    break;
                ASSERT_EQ(counter(reply, "ITENS"), std::to_string(acknowledged + 1));
                ++acknowledged;
            }
            EXPECT_LT(acknowledged, 5);
            EXPECT_EQ(p.wait_exit(kNoHang), 1);
            EXPECT_NE(p.log().find("File too large"), std::string::npos) << p.log();
        }
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        const auto reply = far.exchange(frame("72", {"01"}));
        if (acknowledged == 0) {
            ASSERT_TRUE(reply.answer);
            EXPECT_EQ(reply.answer->st1 & 2, 0) << "no receipt open";
        } else {
            EXPECT_EQ(counter(reply, "ITENS"), std::to_string(acknowledged));
        }
    }
}

// Made 0600 under any umask: the journal holds the buyer's CPF.
TEST(StateFileModes, AreTheOwnersAloneWhateverTheUmask)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    const mode_t was = umask(0);
    std::string why;
    auto file = opened(path, why);
    const bool written = file && file->write_snapshot(kSnapshot, why);
    umask(was);
    ASSERT_TRUE(written) << why;
    for (const std::string &name : {path, path + ".lock"}) {
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// An older file others could read is made private once, and said once.
TEST(StateFileModes, AnOpenFileIsMadePrivateAndTheStartSaysSo)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
    }
    ASSERT_EQ(chmod(state.c_str(), 0644), 0);
    const std::string said = "could be read by other users";
    for (int start = 0; start < 2; ++start) {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        const std::string log = p.log();
        const auto at = log.find(said);
        if (start == 0) {
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "said once";
        } else {
            EXPECT_EQ(at, std::string::npos) << log;
        }
        struct stat st {};
        ASSERT_EQ(stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// --fresh twice in one second: the second old state is set aside under a
// name of its own, never over the first.
TEST(StateFileNames, FreshNeverSetsAStateAsideOverAnother)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    // Whatever second the move takes, a state of that second is already aside.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> there;
    for (std::time_t t = now; t <= now + 2; ++t) {
        there.push_back(path + "." + emulator::local_time(t, "%Y%m%d-%H%M%S"));
        put(there.back(), "aside at " + std::to_string(t) + "\n");
    }
    put(path, "the state now\n");
    std::string why;
    const auto file = emulator::StateFile::open(path, true, why);
    ASSERT_TRUE(file) << why;
    EXPECT_TRUE(file->moved_to().ends_with("-2")) << file->moved_to();
    EXPECT_EQ(bytes_of(file->moved_to()), "the state now\n");
    for (std::time_t t = now; t <= now + 2; ++t)
        EXPECT_EQ(bytes_of(there[static_cast<std::size_t>(t - now)]),
                  "aside at " + std::to_string(t) + "\n");
}

// Another file renamed over the state's name while it is in use: the next
// write is not taken as kept, as its record is in a file no longer there.
TEST(StateFileNames, AFileRenamedOverTheStateIsNoticedBeforeTheAnswer)
{
    TempDir dir;
    const std::string path = dir / "printer.state";
    std::string why;
    auto file = opened(path, why);
    ASSERT_TRUE(file) << why;
    ASSERT_TRUE(file->write_snapshot(kSnapshot, why)) << why;
    put(dir / "other", kSnapshot);
    ASSERT_EQ(rename((dir / "other").c_str(), path.c_str()), 0);
    EXPECT_FALSE(file->append("trigger = clear", why));
    EXPECT_NE(why.find("removed, moved or replaced"), std::string::npos) << why;
}

} // namespace state_writes
