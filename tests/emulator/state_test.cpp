// fiscal-emulator --state as a process: the printer's day kept across a
// kill, one emulator to a state, and every state file it cannot take
// refused by name and left exactly as it was.
#include "emulator_process.h"
#include "named_rows.h"
#include "printer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

namespace {

using named_rows::PrintTo;

using namespace emulator_test;

// Each run of this frame adds one item to the open receipt, so the tests read it as ITENS going 1,
// then 2; one run leaves SUBTOTAL at 9,00 and two leave GT at 18,00.
const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
// The second test checks that exchanging this frame leaves the state file byte for byte as it was,
// so it can read counters without adding a record.
const std::string kMethodReading = frame("72", {"01"}); // changes nothing

// A state a printer wrote after one sale, with from turned into to and
// its checksum made anew: sound to the byte, but for the value.
std::string state_with(const std::string &from, const std::string &to)
{
    // Starts from a fresh printer that has taken one kSale, so every file built here holds one
    // open item and COO 000001.
    emulator::Printer printer(3000);
    printer.execute(kSale);
    std::string text = printer.saved();
    // Replaces only the first occurrence of from. With from and to both empty, find returns 0 and
    // nothing is replaced, so state_with("", "") is the saved text unchanged, checksum and all.
    text.replace(text.find(from), from.size(), to);
    // Cuts from the last "checksum = " to the end, so the new CRC covers every byte before that
    // line, including the replaced value.
    text.erase(text.rfind("checksum = "));
    char sum[32];
    // %08x gives eight hex digits, zero-padded, then the newline, so the rebuilt line has the same
    // form as the printer's own.
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    return text + sum;
}

// Two lowercase hex digits per byte, e.g. "A\n" gives "410a". Iterating as unsigned char keeps
// bytes at or above 0x80 from being sign-extended into longer output.
std::string hex(const std::string &bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// A journal's line for payload, as the emulator writes it.
std::string journal_line(const std::string &payload)
{
    // The CRC is taken over the payload alone and follows it after one space; the buffer holds the
    // space, eight digits, newline and terminator, 11 bytes.
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08x\n", wire::crc32(payload));
    return payload + crc;
}

// A sale taken while the paper-low trigger is on must survive a SIGKILL, so nothing after the
// acknowledgement can have written it; the second process relies only on what was already in the
// file.
TEST(State, TheOpenReceiptAndTheRollOutliveAKillAndTheDayGoesOn)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    std::string paper_left;
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        // Waiting for the log line before the sale keeps the trigger ahead of the sale in the
        // journal.
        p.type("paper-low");
        ASSERT_TRUE(p.wait_for_log("now: paper-low", kNoHang)) << p.log();
        FarEnd far(p.device());
        const auto sold = far.exchange(kSale);
        ASSERT_EQ(counter(sold, "ITENS"), "1");
        paper_left = counter(sold, "PAPEL");
        kill(p.pid(), SIGKILL);
        // A child killed by a signal is reported as 128 plus its number, which shows SIGKILL ended
        // it and no orderly stop ran.
        ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
    }
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_NE(p.log().find("printer state from " + state), std::string::npos) << p.log();
    FarEnd far(p.device());
    const auto again = far.exchange(kMethodReading);
    ASSERT_TRUE(again.answer);
    EXPECT_EQ(again.answer->st1, 2 + 64) << "the receipt is still open, the roll still low";
    // COO staying 000001 and the next sale making ITENS 2 and GT 18,00 show the restored receipt
    // goes on instead of a new one opening.
    EXPECT_EQ(counter(again, "COO"), "000001");
    EXPECT_EQ(counter(again, "SUBTOTAL"), "9,00");
    EXPECT_EQ(counter(again, "PAPEL"), paper_left);
    const auto second = far.exchange(kSale);
    EXPECT_EQ(counter(second, "ITENS"), "2");
    EXPECT_EQ(counter(second, "GT"), "18,00");
    EXPECT_EQ(counter(second, "CCF"), "000001");
}

// The file is sampled after start-up, so only what the exchanges below do is compared.
TEST(State, AChangeIsOneLineAddedAndWhatChangesNothingWritesNothing)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    const std::string start = bytes_of(state);
    const std::string snapshot = content_of(state);
    ASSERT_TRUE(far.exchange(kMethodReading).answer);
    // Bit 1 of st2 marks the command as refused, as the 999-item test also reads it.
    const auto refused = far.exchange(frame("31", {"1"})); // no item to cancel
    ASSERT_TRUE(refused.answer);
    ASSERT_EQ(refused.answer->st2 & 1, 1);
    // A reading and a refused command together must leave the whole file unchanged, not just its
    // text.
    EXPECT_EQ(bytes_of(state), start);
    ASSERT_EQ(counter(far.exchange(kSale), "ITENS"), "1");
    const std::string after = content_of(state);
    // The sale may only add text after the snapshot: exactly one line, beginning with its zone and
    // holding the run record.
    ASSERT_TRUE(after.starts_with(snapshot));
    const std::string added = after.substr(snapshot.size());
    EXPECT_TRUE(added.starts_with("zone = ")) << added;
    EXPECT_NE(added.find(" run = "), std::string::npos) << added;
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
}

TEST(State, AStateFileOfTheEarlierVersionStillLoads)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    // A snapshot with no journal lines after it, as state_with("", "") leaves the saved text as it
    // was.
    const std::string old = state_with("", "");
    put(state, old);
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    const auto reply = far.exchange(kMethodReading);
    EXPECT_EQ(counter(reply, "ITENS"), "1");
    EXPECT_EQ(counter(reply, "COO"), "000001");
    // Loading must not rewrite the file it was given.
    EXPECT_EQ(bytes_of(state), old) << "taken as it is";
    // And kept on from there, across a kill.
    EXPECT_EQ(counter(far.exchange(kSale), "ITENS"), "2");
    kill(p.pid(), SIGKILL);
    ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
    EmulatorProcess again({"--state", state});
    ASSERT_FALSE(again.device().empty()) << again.log();
    FarEnd far_again(again.device());
    EXPECT_EQ(counter(far_again.exchange(kMethodReading), "ITENS"), "2");
}

TEST(State, ARecordCutShortByAKillIsNotTakenAndTheStartSaysSo)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        ASSERT_EQ(counter(far.exchange(kSale), "ITENS"), "1");
        ASSERT_EQ(counter(far.exchange(kSale), "ITENS"), "2");
        kill(p.pid(), SIGKILL);
        ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
    }
    const std::string whole = content_of(state);
    // Dropping the last 5 bytes takes the newline and part of the CRC off the second sale's line,
    // so only the first sale can be taken.
    put(state, whole.substr(0, whole.size() - 5));
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_NE(p.log().find("a last record cut short"), std::string::npos) << p.log();
    FarEnd far(p.device());
    EXPECT_EQ(counter(far.exchange(kMethodReading), "ITENS"), "1");
    // After taking what was whole, the start writes a fresh snapshot, so no run record remains in
    // the file.
    EXPECT_EQ(content_of(state).find("run = "), std::string::npos) << "a new snapshot, no records";
}

// The fiscal memory does not hang on the computer's time zone: a sale
// taken at 23:30 on the last day the memory dates, and the next start in a
// zone where that second is already the year after, runs it again on the
// day it ran. A record from before the zones were kept runs in the
// computer's, as it always did.
TEST(State, RecordsRunAgainOnTheSameDayUnderAnyTimeZone)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    std::tm last{};
    last.tm_year = 2069 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 30;
    emulator::Printer late(3000);
    // The offset is the target moment minus the real clock, so the printer's clock reads 23:30 UTC
    // on 31 December 2069.
    late.set_clock_offset(timegm(&last) - std::time(nullptr));
    // A record in the form without a zone: run, the raw seconds and the hex of the frame, unlike
    // the zone-first line the emulator writes now.
    const std::string old_sale =
        journal_line("run = " + std::to_string(std::time(nullptr)) + " " +
                     hex(frame("09", {"2", "PAO", "FF", "1", "150", "0"})));
    // setenv changes TZ for this whole test process; the old value is kept to be put back once the
    // child has started and taken its own copy.
    const char *was = getenv("TZ");
    const std::string saved_tz = was ? was : "";
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "a record without its zone" : "a record with its zone");
        // In the second pass the old-form record follows the snapshot, so the first start replays
        // it before taking kSale.
        put(state, late.saved() + (old ? old_sale : ""));
        // UTC0 is POSIX TZ for UTC with no offset, so the sale is taken in the same zone the
        // printer's date was set in.
        setenv("TZ", "UTC0", 1);
        {
            EmulatorProcess p({"--state", state});
            ASSERT_FALSE(p.device().empty()) << p.log();
            FarEnd far(p.device());
            // With the old record replayed first, this sale is the second item; without it, the
            // first.
            ASSERT_EQ(counter(far.exchange(kSale), "ITENS"), old ? "2" : "1");
            kill(p.pid(), SIGKILL);
            ASSERT_EQ(p.wait_exit(kNoHang), 128 + SIGKILL);
        }
        // POSIX TZ signs are inverted: EAST-3 is three hours east of UTC, where 23:30 UTC on 31
        // December is already 02:30 on 1 January 2070.
        setenv("TZ", "EAST-3", 1);
        EmulatorProcess p({"--state", state});
        if (was)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        EXPECT_EQ(counter(far.exchange(kMethodReading), "ITENS"), old ? "2" : "1");
        // The replayed sale must still land on the day that was opened, 20691231, not on the next
        // year's date under the new zone.
        EXPECT_NE(content_of(state).find("\nday.opened = 20691231\n"), std::string::npos)
            << content_of(state);
    }
}

// An emulator from before the fiscal day's rules took a sale on the day
// after the one open, with no Z between: its journal still runs again, and
// the rules hold from the start on.
TEST(State, ARecordTakenBeforeTheDaysRulesRunsAgain)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    std::tm noon{};
    // tm_mon counts from 0, so 2 is March: noon UTC on 10 March 2030.
    noon.tm_year = 2030 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 10;
    noon.tm_hour = 12;
    emulator::Printer opened(3000);
    opened.set_clock_offset(timegm(&noon) - std::time(nullptr));
    ASSERT_EQ(opened.execute(frame("39", {"1"})).st2, 0); // an X reading opens the day
    // Stamped 86400 seconds, one day, after the real clock, with kSale's hex as its frame.
    const std::string next_day =
        journal_line("run = " + std::to_string(std::time(nullptr) + 86400) + " " + hex(kSale));
    put(state, opened.saved() + next_day);
    const char *was = getenv("TZ");
    const std::string saved_tz = was ? was : "";
    // Set only while the child starts, then put back, so the replay runs under UTC.
    setenv("TZ", "UTC0", 1);
    EmulatorProcess p({"--state", state});
    if (was)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    // The sale from the record is taken on replay: ITENS 1.
    EXPECT_EQ(counter(far.exchange(kMethodReading), "ITENS"), "1") << p.log();
}

// What a stop in the middle of a write left, the next start names.
TEST(State, ASnapshotLeftUnfinishedIsNotTakenAndTheStartSaysSo)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    // A whole state holding one sale, beside a .new of its first 100 bytes, as a stop in the
    // middle of writing a snapshot leaves it.
    put(state, state_with("", ""));
    put(state + ".new", state_with("", "").substr(0, 100));
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_NE(p.log().find(state + ".new, a new snapshot a stop left unfinished, is not taken"),
              std::string::npos)
        << p.log();
    FarEnd far(p.device());
    // The state at the main name is the one used, so its sale shows as ITENS 1.
    EXPECT_EQ(counter(far.exchange(kMethodReading), "ITENS"), "1");
}

TEST(State, AChequePaidWithChangeIsKeptAndTakenAtTheNextStart)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        far.exchange(frame("71", {"Cheque_Pre"}));
        far.exchange(kSale);
        far.exchange(frame("33", {"Cheque_Pre", "10000"}));
        // The drawer goes negative by the change handed back when the receipt closes.
        ASSERT_EQ(counter(far.exchange(frame("34", {"Obrigado"})), "CAIXA"), "-91,00");
        // SIGTERM, unlike SIGKILL elsewhere, lets the emulator stop in order, and it must exit
        // with 0.
        kill(p.pid(), SIGTERM);
        ASSERT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    }
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    FarEnd far(p.device());
    // The receipt closed is still the last document: cancelling it puts
    // the change back in the drawer.
    EXPECT_EQ(counter(far.exchange(frame("14")), "CAIXA"), "0,00");
}

// A printer one reduction Z short of a full fiscal memory, each of the
// 9,998 before it of 14 December 2026.
std::string one_z_short_of_full()
{
    std::string memory;
    // One line per reduction Z from 1 to 9998, each with the same date and three zero values.
    for (int crz = 1; crz <= 9998; ++crz)
        memory += "memory = " + std::to_string(crz) + " 20261214 0 0 0\n";
    std::string text = emulator::Printer(3000).saved();
    // "crz = 0\n" is 8 characters; it becomes "crz = 9998\n" so the counter agrees with the lines
    // added.
    text.replace(text.find("crz = 0\n"), 8, "crz = 9998\n");
    // The memory lines go after the printer's own text and before a checksum recomputed over both.
    text.erase(text.rfind("checksum = "));
    text += memory;
    char sum[32];
    std::snprintf(sum, sizeof sum, "checksum = %08x\n", wire::crc32(text));
    return text + sum;
}

// Every journal the printer writes starts it again in the state it
// acknowledged: here across the last reduction Z, the refusals of a full
// memory and what a full printer still takes.
TEST(State, AFullFiscalMemoryStartsAgainAsItStopped)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    put(state, one_z_short_of_full());
    std::string counters;
    {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        FarEnd far(p.device());
        ASSERT_EQ(far.exchange(kSale).answer->st2, 0);
        ASSERT_EQ(far.exchange(frame("10", {"0000", "1000", "a", "00000000000", ""})).answer->st2,
                  0);
        // The sale and the frame above leave something for this reduction Z, which is the 9,999th
        // and fills the memory.
        const auto last = far.exchange(frame("01", {"R"}));
        ASSERT_EQ(counter(last, "CRZ"), "9999");
        EXPECT_EQ(last.answer->st2, 64) << "taken, the memory now full";
        // The memory reading's 9,999 lines run the roll out: the new roll is kept too.
        const std::vector<std::pair<std::string, int>> then = {
            {frame("01", {"R"}), 65},         {kSale, 65},
            {frame("25", {"SU", "500"}), 64}, {frame("40", {"11", "Relatorio"}), 64},
            {frame("39", {"1"}), 64},         {frame("71", {"Pix"}), 64},
            {frame("60", {"2"}), 64},         {frame("08", {"141226", "171226"}), 64},
        };
        // st2 65 is 64 with bit 1 set: the memory still marked full and the command refused. 64
        // alone means the command was taken.
        for (const auto &[request, st2] : then) {
            const auto reply = far.exchange(request);
            ASSERT_TRUE(reply.answer) << request;
            EXPECT_EQ(reply.answer->st2, st2) << request;
        }
        p.type("new-roll");
        ASSERT_TRUE(p.wait_for_log("now: new-roll", kNoHang)) << p.log();
        // The counters taken after the new roll are what each later start must show.
        counters = far.exchange(kMethodReading).answer->variables;
        // Closing the emulator's input stops it in order, with exit 0.
        p.close_input();
        ASSERT_EQ(p.wait_exit(kNoHang), 0) << p.log();
    }
    // Starting twice checks both the replay of the journal and the start from whatever the first
    // restart left in the file.
    for (int start = 1; start <= 2; ++start) {
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << "start " << start << ": " << p.log();
        FarEnd far(p.device());
        const auto reply = far.exchange(kMethodReading);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->variables, counters) << "start " << start;
        EXPECT_EQ(reply.answer->st2, 64);
    }
}

TEST(State, ASecondEmulatorOnTheSameStateIsRefusedAndNamesTheFirst)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    EmulatorProcess first({"--state", state});
    ASSERT_FALSE(first.device().empty()) << first.log();
    // Sampled once the first holds the state, so the refused second can be shown to have written
    // nothing.
    const std::string before = bytes_of(state);
    EmulatorProcess second({"--state", state});
    EXPECT_EQ(second.wait_exit(kNoHang), 1);
    EXPECT_NE(second.log().find(state + " is in use by another fiscal-emulator (process " +
                                std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.log();
    EXPECT_EQ(bytes_of(state), before);
}

TEST(State, RemovingTheLockFileLetsNoSecondEmulatorIn)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    EmulatorProcess first({"--state", state});
    ASSERT_FALSE(first.device().empty()) << first.log();
    // The first emulator keeps running with its lock file's name removed; the second must still be
    // refused, and the first must still serve.
    ASSERT_EQ(unlink((state + ".lock").c_str()), 0);
    EmulatorProcess second({"--state", state});
    EXPECT_EQ(second.wait_exit(kNoHang), 1);
    EXPECT_NE(second.log().find(state + " is in use by another fiscal-emulator"), std::string::npos)
        << second.log();
    FarEnd far(first.device());
    EXPECT_EQ(counter(far.exchange(kSale), "ITENS"), "1");
}

TEST(State, AFifoAtTheTemporaryNameNeitherHangsTheStartNorIsWritten)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    // A FIFO at the temporary name: opening it for writing with no reader could block, and
    // anything written would not reach the state.
    ASSERT_EQ(mkfifo((state + ".new").c_str(), 0644), 0);
    EmulatorProcess p({"--state", state});
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_TRUE(bytes_of(state).starts_with("fiscal-emulator state\n"));
    // After start-up nothing is left at the temporary name, FIFO included.
    EXPECT_FALSE(std::filesystem::exists(state + ".new"));
}

// The file or its folder gone from under the emulator, or another file
// renamed over it: the command is not acknowledged, and it stops with the
// reason.
TEST(State, AStateNoLongerAtItsPathStopsTheEmulatorBeforeItsAnswer)
{
    for (const std::string how :
         {"file removed", "folder removed and made again", "another file renamed over it"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        const std::string sub = dir / "kept";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        const std::string state = sub + "/printer.state";
        EmulatorProcess p({"--state", state});
        ASSERT_FALSE(p.device().empty()) << p.log();
        if (how == "folder removed and made again") {
            std::filesystem::remove_all(sub);
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        } else if (how == "file removed") {
            ASSERT_EQ(unlink(state.c_str()), 0);
        } else {
            // The renamed file has the same bytes but is another file, so comparing content alone
            // could not show the change.
            put(sub + "/other", bytes_of(state));
            ASSERT_EQ(rename((sub + "/other").c_str(), state.c_str()), 0);
        }
        FarEnd far(p.device());
        // A 1000 ms limit: a first value of -1 means nothing came back in time, so the command was
        // never acknowledged.
        const auto reply = far.exchange(kSale, 1000ms);
        EXPECT_EQ(reply.first, -1) << "no ACK for a command not kept";
        EXPECT_EQ(p.wait_exit(kNoHang), 1);
        EXPECT_NE(p.log().find(state + " or its folder was removed, moved or replaced"),
                  std::string::npos)
            << p.log();
    }
}

TEST(State, AReceiptHoldsAtMost999ItemsAndTheNextIsRefused)
{
    emulator::Printer printer(1'000'000);
    // Each of the 999 items is taken; the next one is refused with st2 1 and the count stays at
    // 999.
    for (int i = 1; i <= 999; ++i)
        ASSERT_EQ(printer.execute(kSale).st2, 0) << "item " << i;
    const auto refused = printer.execute(kSale);
    EXPECT_EQ(refused.st2, 1) << "Comando Nao Executado";
    EXPECT_NE(refused.variables.find("ITENS=999\r\n"), std::string::npos) << refused.variables;
}

// name labels the row, make builds the bad entry at the state path, and says is text the
// emulator's log must contain.
struct BadFileCase {
    const char *name;
    std::function<void(const std::string &)> make;
    const char *says;
};

class BadStateFile : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadStateFile, IsRefusedByNameAndLeftAsItWas)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    GetParam().make(state);
    // lstat, so a symbolic link is examined itself and not what it points to.
    struct stat before {};
    ASSERT_EQ(lstat(state.c_str(), &before), 0);
    // Bytes are compared only for regular files; folders, FIFOs and links are checked by mode and
    // inode.
    const std::string bytes = S_ISREG(before.st_mode) ? bytes_of(state) : "";

    EmulatorProcess p({"--state", state});
    EXPECT_EQ(p.wait_exit(kNoHang), 1);
    EXPECT_NE(p.log().find(state), std::string::npos) << p.log();
    EXPECT_NE(p.log().find(GetParam().says), std::string::npos) << p.log();
    EXPECT_EQ(p.log().find("RD64KV32_COM1="), std::string::npos) << "it served a line";

    struct stat after {};
    ASSERT_EQ(lstat(state.c_str(), &after), 0);
    // Same mode and inode show the entry was neither replaced nor renamed over.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(bytes_of(state), bytes);
    }
    // A refused start must not leave a temporary snapshot beside the state either.
    EXPECT_FALSE(std::filesystem::exists(state + ".new"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStateFile,
    testing::Values(
        BadFileCase{"Empty", [](const std::string &s) { put(s, ""); }, "is empty"},
        BadFileCase{"Truncated",
                    [](const std::string &s) {
                        const std::string good = state_with("", "");
                        // Half the bytes of a valid state, with its checksum line lost.
                        put(s, good.substr(0, good.size() / 2));
                    },
                    "is cut short"},
        BadFileCase{"NotOurs", [](const std::string &s) { put(s, "[printer]\ngt=1\n"); },
                    "is not a fiscal-emulator state file"},
        BadFileCase{"NewerVersion",
                    [](const std::string &s) { put(s, state_with("version = 1", "version = 7")); },
                    "format version 7, newer than the 1"},
        BadFileCase{"OneBitFlipped",
                    [](const std::string &s) {
                        std::string text = state_with("", "");
                        // 'C' ^ 0x02 is 'A', and the checksum is left as it was, so only the
                        // checksum can catch it.
                        text[text.find("CAFE")] ^= 0x02;
                        put(s, text);
                    },
                    "checksum does not match"},
        BadFileCase{"NegativeGrandTotal",
                    [](const std::string &s) { put(s, state_with("\ngt = ", "\ngt = -")); },
                    "gt is out of range"},
        BadFileCase{
            "CounterPastItsDigits",
            [](const std::string &s) { put(s, state_with("coo = 1\n", "coo = 1000000\n")); },
            "coo is out of range"},
        BadFileCase{"ByteOrderMark",
                    [](const std::string &s) { put(s, "\xef\xbb\xbf" + state_with("", "")); },
                    "begins with a byte order mark"},
        BadFileCase{"CrLfLineEnds",
                    [](const std::string &s) {
                        std::string text;
                        for (const char c : state_with("", ""))
                            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
                        put(s, text);
                    },
                    "has CR LF line ends"},
        BadFileCase{"CashPastItsEighteenDigits",
                    [](const std::string &s) {
                        // Past eighteen digits, yet still within a signed 64-bit integer, whose
                        // smallest value is about -9.22e18.
                        put(s, state_with("cash = 0\n", "cash = -9200000000000000000\n"));
                    },
                    "line 12: cash is out of range"},
        BadFileCase{"AFolder", [](const std::string &s) { mkdir(s.c_str(), 0755); }, "is a folder"},
        BadFileCase{"AFifo", [](const std::string &s) { mkfifo(s.c_str(), 0644); },
                    "is not a regular file"},
        BadFileCase{"ASymbolicLink", [](const std::string &s) { symlink("elsewhere", s.c_str()); },
                    "is a symbolic link"},
        BadFileCase{"AHardLinkedFile",
                    [](const std::string &s) {
                        put(s, state_with("", ""));
                        // A second name makes the file's link count 2.
                        link(s.c_str(), (s + ".other").c_str());
                    },
                    "has other names"},
        BadFileCase{"ADamagedRecordBeforeAWholeOne",
                    [](const std::string &s) {
                        // A malformed record with a whole one after it cannot be a cut left by a
                        // stop, so it is refused as damage.
                        put(s, state_with("", "") + "run = 1 1b x\n" +
                                   journal_line("trigger = clear"));
                    },
                    "a damaged record (its checksum does not match)"},
        BadFileCase{"ABitFlippedInTheLastRecord",
                    [](const std::string &s) {
                        std::string last = journal_line("trigger = paper-low");
                        // Byte 3 is the 'g' of "trigger"; 'g' ^ 0x04 is 'c'. The line still ends
                        // in a newline, so it is damaged, not cut short.
                        last[3] ^= 0x04;
                        put(s, state_with("", "") + journal_line("trigger = clear") + last);
                    },
                    "a damaged record (its checksum does not match)"},
        BadFileCase{"TheLineEndBeforeTheLastFlipped",
                    [](const std::string &s) {
                        std::string first = journal_line("trigger = clear");
                        // '\n' ^ 0x20 is '*', joining the first record to the second into one line
                        // whose checksum does not match.
                        first.back() ^= 0x20;
                        put(s, state_with("", "") + first + journal_line("trigger = paper-low"));
                    },
                    "a damaged record (its checksum does not match)"},
        BadFileCase{"TheLastLineEndFlipped",
                    [](const std::string &s) {
                        std::string last = journal_line("trigger = paper-low");
                        // '\n' ^ 0x01 is vertical tab: though the file then ends without a
                        // newline, it is refused as damaged, not taken as cut short.
                        last.back() ^= 0x01;
                        put(s, state_with("", "") + last);
                    },
                    "a damaged record (its checksum does not match)"}));

TEST(State, FreshMovesTheOldStateAsideAndStartsANewPrinter)
{
    TempDir dir;
    const std::string state = dir / "printer.state";
    put(state, "not a state\n");
    // --fresh over a file that is not a state: rather than being refused, the old file is moved
    // aside.
    EmulatorProcess p({"--state", state, "--fresh"});
    ASSERT_FALSE(p.device().empty()) << p.log();
    std::vector<std::string> aside;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        // Exactly one entry with this prefix must appear, holding the old bytes unchanged.
        if (name.starts_with("printer.state.2"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(bytes_of(aside[0]), "not a state\n");
    EXPECT_NE(p.log().find("the old state is kept as " + aside[0]), std::string::npos) << p.log();
    FarEnd far(p.device());
    EXPECT_EQ(counter(far.exchange(kSale), "COO"), "000001");
    // A new printer: COO starts at 000001 and the file begins with a state header.
    EXPECT_TRUE(bytes_of(state).starts_with("fiscal-emulator state\nversion = 1\n"));
}

} // namespace
