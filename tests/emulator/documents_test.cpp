// Documents read back as data over the control socket: every kind the
// printer prints, checked against the paper lines each names and the
// counters its commands answered; a full receipt; paging past a page's
// bytes; the log's parsed fields; the journal's indexes and bound.
#include "control_client.h"
#include "journal.h"
#include "named_rows.h"
#include "printer.h"
#include "protocol.h"
#include "status_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace emulator_test::documents {
namespace {

using emulator::control::kPageBytes;
using emulator::control::kReplyLimit;

// A sale of 2 at 450 (total 900, as the receipt case expects) and a close with 1000 in cash.
const std::string kSale = frame("09", {"1", "CAFE", "FF", "2", "450", "0"});
const std::string kCloseInCash = frame("10", {"0000", "1000", "a", "00000000000", ""});

// Members are built in declaration order. `dir` and `socket` exist before `process`, whose
// arguments come from `with()`. `far` and `client` then reach the started process.
struct Bench {
    explicit Bench(const char *program = FISCAL_EMULATOR, std::vector<std::string> args = {})
        : process(with(std::move(args)), "C.UTF-8", program)
    {
    }
    TempDir dir;
    std::string socket = dir / "control";
    std::vector<std::string> with(std::vector<std::string> args) const
    {
        // Prepends `--control` and the socket path to any extra arguments.
        args.insert(args.begin(), {"--control", socket});
        return args;
    }
    EmulatorProcess process;
    FarEnd far{process.device()};
    ControlClient client{socket};

    // A command the printer must take.
    FarEnd::Reply take(const std::string &command)
    {
        // Returns the reply even after a failed expectation, so the caller can still read its
        // counters.
        auto r = far.exchange(command);
        EXPECT_TRUE(r.answer) << "no answer";
        if (r.answer) {
            EXPECT_EQ(r.answer->st2 & emulator::st2::kNotExecuted, 0) << "refused";
        }
        return r;
    }

    // Every page from the first, a document cut over pages joined again.
    json documents()
    {
        // Walks pages by (`from`, `item_from`). A page may stop inside a document, and the next
        // page then starts inside it.
        json all = json::array();
        std::size_t from = 0, item_from = 0;
        for (;;) {
            const json page =
                client.returned("query-documents", {{"from", from}, {"item_from", item_from}});
            // The page, wrapped as a reply, must fit the client's reply limit.
            EXPECT_LE(json({{"return", page}}).dump().size(), kReplyLimit);
            for (const json &d : page["documents"]) {
                // With `item_from > 0`, the page's first document continues the last one gathered.
                // Its items and payments are appended there, not added as a new document. The
                // addresses are compared to pick out the first element.
                if (item_from > 0 && &d == &page["documents"].front()) {
                    for (const char *parts : {"items", "payments"}) {
                        for (const json &part : d[parts])
                            all.back()[parts].push_back(part);
                    }
                } else {
                    all.push_back(d);
                }
            }
            // An empty page ends the walk.
            if (page["documents"].empty())
                return all;
            // A page that reads something moves on.
            const std::size_t next = page["next"], next_item = page["next_item"];
            // Guards against a server that keeps returning the same position: `next` must be
            // larger, or equal with a larger `next_item`.
            if (next < from || (next == from && next_item <= item_from)) {
                ADD_FAILURE() << "a page did not move on: " << page.dump().substr(0, 200);
                return all;
            }
            from = next;
            item_from = next_item;
            // Counts only pages that moved on, not the final empty one.
            ++pages;
        }
    }
    int pages = 0;

    std::vector<std::string> paper()
    {
        std::vector<std::string> lines;
        for (;;) {
            // Asks from the number of lines already held, so each page follows the last.
            const json page = client.returned("query-paper", {{"from", lines.size()}});
            if (page["lines"].empty())
                return lines;
            for (const json &l : page["lines"])
                lines.push_back(l);
        }
    }
};

// `stoi` accepts the counters' leading zeros and throws on text that is not a number.
int as_number(const std::string &counter_text)
{
    return std::stoi(counter_text);
}

// Left-pads to six digits; for example, 42 becomes "000042". A longer number gets no zeros,
// because `min` caps the count at six.
std::string padded(int n)
{
    std::string s = std::to_string(n);
    return std::string(6 - std::min<std::size_t>(6, s.size()), '0') + s;
}

// Joins lines from `first_line` up to but not including `end_line`, clipped to the paper held.
std::string span(const std::vector<std::string> &paper, const json &d)
{
    std::string text;
    for (std::size_t i = d["first_line"]; i < d["end_line"] && i < paper.size(); ++i)
        text += paper[i] + "\n";
    return text;
}

// Commands that end in one kind of document, with the values that document must carry.
struct KindCase {
    const char *name;
    std::vector<std::string> commands;
    const char *kind;
    const char *title; // on the document's paper
    bool has_ccf;
    std::int64_t total;
};
using named_rows::PrintTo;

class EveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryKind, ReadsBackAsDataOverItsOwnLines)
{
    const KindCase &c = GetParam();
    Bench b;
    FarEnd::Reply last;
    for (const auto &command : c.commands)
        last = b.take(command);
    const json docs = b.documents();
    const auto paper = b.paper();
    ASSERT_FALSE(docs.empty());
    const json &d = docs.back();
    EXPECT_EQ(d["kind"], c.kind) << d.dump();
    EXPECT_EQ(d["total"], c.total);
    EXPECT_EQ(d["time"].get<std::string>().size(), 19u);
    const std::string text = span(paper, d);
    EXPECT_NE(text.find(c.title), std::string::npos) << text;
    // A cheque has no COO and its own header. Every other kind starts with the "=====" header and
    // names its COO padded to six digits.
    if (std::string(c.kind) == "cheque") {
        EXPECT_TRUE(d["coo"].is_null());
        EXPECT_TRUE(text.starts_with("---- CHEQUE")) << text;
    } else {
        EXPECT_EQ(d["coo"], as_number(counter(last, "COO")));
        EXPECT_TRUE(text.starts_with("=====")) << text;
        EXPECT_NE(text.find("COO:" + padded(d["coo"])), std::string::npos) << text;
        EXPECT_NE(text.find("EMULADOR FISCAL"), std::string::npos) << text;
    }
    if (c.has_ccf)
        EXPECT_EQ(d["ccf"], as_number(counter(last, "CCF")));
    else
        EXPECT_TRUE(d["ccf"].is_null());
    // The documents cover the paper, each where the last one ended.
    std::size_t line = 0;
    for (const json &each : docs) {
        EXPECT_EQ(each["first_line"], line) << each.dump();
        EXPECT_GT(each["end_line"], each["first_line"]);
        line = each["end_line"];
    }
    EXPECT_EQ(line, paper.size());
}

// "CashOut" takes in 500 first, so there is cash to withdraw; its document's total is just the 120
// withdrawn.
INSTANTIATE_TEST_SUITE_P(
    Documents, EveryKind,
    ::testing::Values(
        KindCase{"Receipt", {kSale, kCloseInCash}, "receipt", "CUPOM FISCAL", true, 900},
        KindCase{
            "ReceiptCancelledOpen", {kSale, frame("14")}, "receipt", "CUPOM CANCELADO", true, 900},
        KindCase{"Cancellation",
                 {kSale, kCloseInCash, frame("14")},
                 "cancellation",
                 "CANCELAMENTO DE CUPOM FISCAL",
                 true,
                 900},
        KindCase{"XReading", {frame("39", {"1"})}, "x-reading", "LEITURA X", false, 0},
        KindCase{"ZReduction",
                 {kSale, kCloseInCash, frame("01", {"R"})},
                 "z-reduction",
                 "REDUCAO Z",
                 false,
                 0},
        KindCase{"MemoryReading",
                 {frame("08", {"010126", "311227"})},
                 "memory-reading",
                 "LEITURA DA MEMORIA FISCAL",
                 false,
                 0},
        KindCase{
            "TextLine", {frame("40", {"12", "Relatorio"})}, "text-report", "Relatorio", false, 0},
        KindCase{"Text", {frame("66", {"Texto livre"})}, "text-report", "Texto livre", false, 0},
        KindCase{"CashIn", {frame("25", {"SU", "500"})}, "cash-in", "SUPRIMENTO", false, 500},
        KindCase{"CashOut",
                 {frame("25", {"SU", "500"}), frame("25", {"SA", "120"})},
                 "cash-out",
                 "SANGRIA",
                 false,
                 120},
        KindCase{"Cheque",
                 {frame("57", {"341", "1000", "Ana", "Recife", "5", "Maio", "2026", ""})},
                 "cheque",
                 "Ana",
                 false,
                 1000}),
    named_rows::ByName());

TEST(Documents, AReceiptKeepsItsItemsAdjustmentsPaymentsAndChange)
{
    Bench b;
    b.take(frame("71", {"Cheque"}));
    b.take(frame("09", {"1", "CAFE", "FF", "2", "450", "1000"}));
    b.take(frame("09", {"2", "PAO", "II", "1", "300", "0"}));
    b.take(frame("63", {"FF", "0001500", "0002000", "0", "150", "01", "0", "KG", "3", "BOLO"}));
    b.take(frame("31", {"2"}));
    b.take(frame("32", {"D", "1000"}));
    // The status is read after the adjustment and before the payments, so its `SUBTOTAL` is the
    // total payments are made against.
    const json status = b.client.returned("query-status");
    b.take(frame("33", {"Cheque", "500"}));
    b.take(frame("33", {"Dinheiro", "1000"}));
    const auto closed = b.take(frame("34", {"Obrigado"}));

    const json docs = b.documents();
    ASSERT_EQ(docs.size(), 1u);
    const json &d = docs[0];
    EXPECT_EQ(d["kind"], "receipt");
    EXPECT_EQ(d["ccf"], as_number(counter(closed, "CCF")));
    EXPECT_EQ(d["coo"], as_number(counter(closed, "COO")));
    EXPECT_FALSE(d["cancelled"].get<bool>());
    // CAFE is 2 × 4.500 = 900, less 10% (90), giving 810. PAO's 300 is cancelled by command 31.
    // BOLO is 1.5 kg × 2.000 = 300, plus 150, giving 450.
    const json items = json::parse(R"([
        {"number":1,"code":"1","description":"CAFE","unit":"UN","quantity_milli":2000,
         "unit_price_mills":4500,"tax":"FF","discount":90,"surcharge":0,"total":810,
         "cancelled":false},
        {"number":2,"code":"2","description":"PAO","unit":"UN","quantity_milli":1000,
         "unit_price_mills":3000,"tax":"II","discount":0,"surcharge":0,"total":300,
         "cancelled":true},
        {"number":3,"code":"3","description":"BOLO","unit":"KG","quantity_milli":1500,
         "unit_price_mills":2000,"tax":"FF","discount":0,"surcharge":150,"total":450,
         "cancelled":false}])");
    EXPECT_EQ(d["items"], items) << d["items"].dump(1);
    // 10% off 810 + 450
    EXPECT_EQ(d["adjustment"], -126);
    // Adding 810 and 450 gives 1260; minus 126, that is 1134. Payments of 500 and 1000 make 1500,
    // and 1500 − 1134 = 366 in change.
    EXPECT_EQ(d["total"], 1134);
    EXPECT_EQ(d["total"], status["counters"]["SUBTOTAL"]);
    EXPECT_EQ(d["payments"], json::parse(R"([{"method":"Cheque","amount":500},
                              {"method":"Dinheiro","amount":1000}])"));
    EXPECT_EQ(d["change"], 366);

    // What is sold adds up, as the paper says it.
    std::int64_t sold = 0, paid = 0;
    // A cancelled item stays listed but adds nothing to the sum.
    for (const json &item : d["items"])
        sold += item["cancelled"].get<bool>() ? 0 : item["total"].get<std::int64_t>();
    for (const json &p : d["payments"])
        paid += p["amount"].get<std::int64_t>();
    EXPECT_EQ(sold + d["adjustment"].get<std::int64_t>(), d["total"]);
    EXPECT_EQ(paid - d["total"].get<std::int64_t>(), d["change"]);
    const std::string text = span(b.paper(), d);
    EXPECT_NE(text.find("CANCELAMENTO ITEM 002"), std::string::npos) << text;
    EXPECT_NE(text.find("TROCO R$"), std::string::npos) << text;
    // The change of 366 is printed as 3,66.
    EXPECT_NE(text.find("3,66"), std::string::npos) << text;
}

// A receipt longer than a page goes on by its items; the documents after it
// come on the pages that follow, each page within its bytes.
TEST(Documents, PagesGoOnPastSixtyFourKibibytesFromAnIndex)
{
    Bench b(FISCAL_EMULATOR, {"--roll", "20000"});
    const std::string description(200, 'D');
    constexpr int kItems = 200;
    for (int n = 1; n <= kItems; ++n) {
        // Each item has a 200-byte description, so the receipt alone overruns a page. Each item is
        // 1.000 × 0.100, which is 10, so 200 items total 2000, the amount the close pays.
        b.take(frame("63", {"FF", "0001000", "0000100", "0", "0", "01", "0", "UN",
                            std::to_string(n), description}));
    }
    b.take(frame("10", {"0000", "000000002000", "a", "00000000000", ""}));
    constexpr int kReports = 400;
    for (int n = 0; n < kReports; ++n)
        b.take(frame("66", {"Relatorio " + std::to_string(n)}));

    // The first page, with no arguments, must stop inside document 0: `next` is 0 with a nonzero
    // `next_item`.
    const json first = b.client.returned("query-documents");
    EXPECT_EQ(first["next"], 0);
    EXPECT_GT(first["next_item"], 0);
    EXPECT_LE(first.dump().size(), kPageBytes);

    const json docs = b.documents();
    EXPECT_GE(b.pages, 3) << "200 items of 200 bytes and 400 reports are over 128 KiB";
    ASSERT_EQ(docs.size(), 1u + kReports);
    ASSERT_EQ(docs[0]["items"].size(), static_cast<std::size_t>(kItems));
    for (int n = 0; n < kItems; ++n)
        EXPECT_EQ(docs[0]["items"][n]["number"], n + 1);
    EXPECT_EQ(docs[0]["total"], 2000);
    for (int n = 0; n < kReports; ++n) {
        EXPECT_EQ(docs[1 + n]["kind"], "text-report");
        // Each report takes the next COO after the receipt's.
        EXPECT_EQ(docs[1 + n]["coo"], docs[0]["coo"].get<int>() + 1 + n);
    }

    // Starting at 399 gives the last two documents. `next` is then 401, the count of documents,
    // with no item offset and nothing dropped.
    const json tail = b.client.returned("query-documents", {{"from", 1 + kReports - 2}});
    ASSERT_EQ(tail["documents"].size(), 2u);
    EXPECT_EQ(tail["documents"][1]["coo"], docs.back()["coo"]);
    EXPECT_EQ(tail["next"], 1 + kReports);
    EXPECT_EQ(tail["next_item"], 0);
    EXPECT_EQ(tail["dropped"], 0);

    // 402 lies past 401, the last position a page can return, so it is refused. A negative
    // `item_from` is refused too.
    const json past = b.client.call("query-documents", {{"from", 2 + kReports}});
    EXPECT_EQ(past["error"]["class"], "BadArguments") << past.dump();
    const json no_item = b.client.call("query-documents", {{"item_from", -1}});
    EXPECT_EQ(no_item["error"]["class"], "BadArguments") << no_item.dump();
}

// Payments page as items do, after them.
TEST(Documents, AReceiptOfManyPaymentsGoesOnOverPages)
{
    Bench b(FISCAL_EMULATOR, {"--roll", "20000"});
    // One item priced so high that 2000 small payments do not pay for it, which keeps the receipt
    // open for all of them.
    b.take(frame("09", {"1", "CAFE", "FF", "1", "999999999", "0"}));
    constexpr int kPayments = 2000;
    for (int n = 1; n <= kPayments; ++n)
        b.take(frame("33", {"Dinheiro", std::to_string(n)}));
    // The payments are 1 to 2000, which sum to 2000 × 2001 / 2 = 2001000. The last payment adds
    // the remainder, so the receipt closes with no change.
    const std::int64_t paid = kPayments * (kPayments + 1) / 2;
    b.take(frame("33", {"Dinheiro", std::to_string(999999999 - paid)}));
    b.take(frame("34", {"Obrigado"}));

    const json first = b.client.returned("query-documents");
    EXPECT_EQ(first["next"], 0);
    // `next_item` beyond 1 shows the page stopped past the single item, inside the payments.
    EXPECT_GT(first["next_item"], 1);
    EXPECT_EQ(first["documents"][0]["items"].size(), 1u);
    const json docs = b.documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_GE(b.pages, 2);
    EXPECT_EQ(docs[0]["items"].size(), 1u);
    const json &payments = docs[0]["payments"];
    ASSERT_EQ(payments.size(), kPayments + 1u);
    for (int n = 1; n <= kPayments; ++n)
        EXPECT_EQ(payments[n - 1]["amount"], n);
    EXPECT_EQ(payments.back()["amount"], 999999999 - paid);
}

TEST(Documents, TheLogShowsTheFieldsAsThePrinterSplitThem)
{
    Bench b;
    // The byte 0xC9 comes back in the log as "CAFÉ" in UTF-8.
    b.take(frame("09", {"7", "CAF\xC9", "FF", "1", "450", "0"}));
    b.take(frame("14"));
    // The armed NAK takes the next exchange, so that sale becomes the log's third row with no
    // fields.
    b.client.returned("trigger", {{"name", "nak"}});
    b.far.exchange(kSale);
    // Refused: split, but too few; and a code the printer has not.
    b.far.exchange(frame("09", {"8", "PAO"}));
    b.far.exchange(frame("98", {"8", "PAO"}));
    const json rows = b.client.returned("query-log")["rows"];
    // Five rows: the sale, the cancellation, the NAKed sale, the short sale and the unknown code
    // 98.
    ASSERT_EQ(rows.size(), 5u) << rows.dump();
    EXPECT_EQ(rows[0]["fields"], json::parse(R"(["7","CAFÉ","FF","1","450","0"])"));
    EXPECT_EQ(rows[0]["command"], "09 venda de item");
    EXPECT_EQ(rows[1]["fields"], json::array());
    EXPECT_EQ(rows[2]["fault"], "nak");
    EXPECT_EQ(rows[2]["fields"], json::array()) << "a NAK runs nothing";
    EXPECT_EQ(rows[3]["fields"], json::parse(R"(["8","PAO"])"));
    // The not-executed bit is the value 1.
    EXPECT_EQ(rows[3]["st2"].get<int>() & emulator::st2::kNotExecuted, 1);
    EXPECT_EQ(rows[4]["command"], "98 inexistente");
    EXPECT_EQ(rows[4]["fields"], json::array());

    // A flood of fields is refused and kept cut; the row still pages.
    b.far.exchange(frame("09", std::vector<std::string>(20000, "\x01")));
    const json flood = b.client.returned("query-log", {{"from", 5}});
    ASSERT_EQ(flood["rows"].size(), 1u);
    const json &fields = flood["rows"][0]["fields"];
    EXPECT_EQ(fields.size(), 2049u) << "2048 of two bytes, then the mark";
    EXPECT_EQ(fields.back(), "...");
    EXPECT_LT(flood.dump().size(), kPageBytes);
}

// The window program serves the same socket and keeps the same documents.
// A new printer numbers its documents from one again; the paper's indexes
// go on, so each document still names its own lines.
TEST(Documents, AResetKeepsTheListAndTheNewPrintersDocumentsNameTheirLines)
{
    Bench b;
    b.take(kSale);
    b.take(kCloseInCash);
    // After the reset the new printer's COO starts again, so both receipts carry the same number.
    b.client.returned("reset");
    b.take(kSale);
    const auto closed = b.take(kCloseInCash);

    const json docs = b.documents();
    const auto paper = b.paper();
    ASSERT_EQ(docs.size(), 2u) << docs.dump(1);
    EXPECT_EQ(docs[0]["coo"], docs[1]["coo"]);
    EXPECT_EQ(docs[1]["coo"], as_number(counter(closed, "COO")));
    // The paper's line indexes run on across the reset.
    EXPECT_EQ(docs[1]["first_line"], docs[0]["end_line"]);
    EXPECT_EQ(docs[1]["end_line"], paper.size());
    for (const json &d : docs) {
        const std::string text = span(paper, d);
        EXPECT_TRUE(text.starts_with("=====")) << text;
        EXPECT_NE(text.find("COO:" + padded(d["coo"])), std::string::npos) << text;
        EXPECT_NE(text.find("CAFE"), std::string::npos) << text;
    }
}

TEST(Documents, FiscalPrinterAnswersThemToo)
{
    // The same checks against `FISCAL_PRINTER`, whose process must also exit 0 on SIGTERM within
    // `kNoHang`.
    Bench b(FISCAL_PRINTER);
    b.take(kSale);
    b.take(kCloseInCash);
    const json docs = b.documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["kind"], "receipt");
    EXPECT_EQ(docs[0]["items"][0]["description"], "CAFE");
    // Paid 1000 against 900 gives 100 in change.
    EXPECT_EQ(docs[0]["change"], 100);
    kill(b.process.pid(), SIGTERM);
    EXPECT_EQ(b.process.wait_exit(kNoHang), 0) << b.process.log();
}

// A receipt open at a stop is ended by the next printer: its items are all
// there, and its lines are those this printer printed. What the stop's
// printer ended is not listed again.
TEST(Documents, AReceiptOpenThroughARestartEndsWhole)
{
    // Both processes share the state file. The scope ends the killed first process before the
    // second starts.
    TempDir dir;
    const std::string state = dir / "printer.state";
    {
        EmulatorProcess first({"--control", dir / "c", "--state", state});
        FarEnd far(first.device());
        ASSERT_TRUE(far.exchange(kSale).answer);
        ASSERT_TRUE(far.exchange(kCloseInCash).answer);
        ASSERT_TRUE(far.exchange(kSale).answer);
        // A power cut: the next start runs the kept commands again.
        kill(first.pid(), SIGKILL);
    }
    EmulatorProcess again({"--control", dir / "c", "--state", state});
    ControlClient client(dir / "c");
    FarEnd far(again.device());
    // The kept CAFE sale of 900 plus PAO at 300 gives 1200, which the close pays exactly.
    ASSERT_TRUE(far.exchange(frame("09", {"2", "PAO", "FF", "1", "300", "0"})).answer);
    ASSERT_TRUE(far.exchange(frame("10", {"0000", "1200", "a", "00000000000", ""})).answer);
    const json docs = client.returned("query-documents")["documents"];
    ASSERT_EQ(docs.size(), 1u) << docs.dump();
    EXPECT_EQ(docs[0]["items"].size(), 2u);
    EXPECT_EQ(docs[0]["total"], 1200);
    // The receipt's lines run from the new process's first line to its paper's `next`.
    EXPECT_EQ(docs[0]["first_line"], 0);
    EXPECT_EQ(docs[0]["end_line"], client.returned("query-paper")["next"]);
}

// Records go with the paper they ended on: a caller that takes the paper
// alone holds the last take's, not every document since the start.
TEST(Documents, ThePrinterHoldsTheRecordsOfThePaperLastTaken)
{
    // A fixed clock, since the dates do not matter here.
    emulator::Printer printer(3000, [] { return std::time_t{1765800000}; });
    // Three text reports, with the paper taken after each, so only the cash-in remains unreturned.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(printer.execute(frame("66", {"Texto " + std::to_string(n)})).st2, 0);
        printer.take_paper();
    }
    ASSERT_EQ(printer.execute(frame("25", {"SU", "700"})).st2, 0);
    const std::int64_t lines =
        static_cast<std::int64_t>(std::ranges::count(printer.take_paper(), '\n'));
    const auto taken = printer.take_documents();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].kind, "cash-in");
    // The cash-in follows the three reports, so its COO is 4.
    EXPECT_EQ(taken[0].coo, 4);
    EXPECT_EQ(taken[0].end_line, printer.lines_printed());
    EXPECT_EQ(taken[0].end_line - taken[0].first_line, lines);
    EXPECT_TRUE(printer.take_documents().empty()) << "taken once";
}

// A text-report record spanning `first` up to but not including `end`, in the printer's line
// numbers.
emulator::DocumentRecord lines(std::int64_t first, std::int64_t end)
{
    emulator::DocumentRecord r;
    r.kind = "text-report";
    r.first_line = first;
    r.end_line = end;
    return r;
}

// The printer's count of lines and the journal's indexes differ by what a
// restart printed unseen; documents go when their last line does.
TEST(Documents, TheJournalIndexesThemAsThePaperAndDropThemWithIt)
{
    emulator::control::Journal journal(6, 10);
    // Ten lines printed before the journal saw any.
    journal.printed("a\nb\nc\n", 0ms, true);
    journal.documented({lines(8, 13)}, 13);
    journal.printed("d\ne\n", 0ms, true);
    journal.documented({lines(13, 15)}, 15);
    const auto &kept = journal.documents();
    std::size_t dropped = 0;
    auto docs = kept.from(0, 10, dropped);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].first_line, 0u) << "begun before the journal: from its first line";
    EXPECT_EQ(docs[0].end_line, 3u);
    EXPECT_EQ(docs[1].first_line, 3u);
    EXPECT_EQ(docs[1].end_line, 5u);

    journal.printed("f\ng\n", 0ms, true); // line 0 goes: the first document keeps 1 and 2
    // After "f" and "g", the first document still heads the kept list.
    EXPECT_EQ(kept.first(), 0u);
    journal.printed("h\ni\n", 0ms, true); // lines 0 to 2 are gone
    docs = kept.from(0, 10, dropped);
    // After "h" and "i", the first document (ending at 3) has gone: `dropped` counts it and only
    // the document from 3 remains.
    EXPECT_EQ(dropped, 1u);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].first_line, 3u);
}

} // namespace
} // namespace emulator_test::documents
