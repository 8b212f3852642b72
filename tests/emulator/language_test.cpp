// fiscal-emulator's messages in the language of its locale: Brazilian
// Portuguese under pt_BR, English otherwise. What programs read from it (the
// paper, the RD64KV32_COM1= line, trigger names, the command log) stays the
// same in both.
#include "emulator_process.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace emulator_test;

// Holds, for one locale, the texts its messages must contain. name labels the instantiated case,
// and each other text is searched for in the emulator's log.
struct LanguageCase {
    const char *name;
    const char *lang;
    const char *refused; // --roll 0, then the usage's first words
    const char *ready;   // once serving
    const char *armed;   // --fault nak
    const char *unknown; // "cheese" typed
};

using named_rows::PrintTo;

class Language : public testing::TestWithParam<LanguageCase> {};

TEST_P(Language, MessagesFollowTheLocaleWhatProgramsReadDoesNot)
{
    const auto &c = GetParam();
    // newlocale gives null when the locale is not installed, so this assertion stops the case with
    // a hint instead of letting every message check fail. The locale object is only probed, then
    // freed.
    const locale_t generated = newlocale(LC_ALL_MASK, c.lang, nullptr);
    ASSERT_TRUE(generated) << c.lang << " is not generated; scripts/install-deps.sh test does it";
    freelocale(generated);

    // --roll 0 is out of range, so this process exits 2 without serving. Its log must hold the
    // translated refusal and usage, while the trigger list after the colon is the same literal in
    // both cases.
    EmulatorProcess refused({"--roll", "0"}, c.lang);
    EXPECT_EQ(refused.wait_exit(kNoHang), 2);
    EXPECT_NE(refused.log().find(c.refused), std::string::npos) << refused.log();
    EXPECT_NE(refused.log().find(":\n  paper-low paper-out "), std::string::npos) << refused.log();

    EmulatorProcess p({"--fault", "nak"}, c.lang);
    ASSERT_FALSE(p.device().empty()) << p.log();
    EXPECT_TRUE(p.wait_for_log(c.ready, kNoHang)) << p.log();
    EXPECT_TRUE(p.wait_for_log(c.armed, kNoHang)) << p.log();
    // The reply to an unknown trigger is translated, but the word typed is quoted back unchanged.
    p.type("cheese");
    EXPECT_TRUE(p.wait_for_log(c.unknown, kNoHang)) << p.log();

    FarEnd far(p.device());
    // The armed nak fault makes this first request come back NAK, and the log line recording it is
    // one literal for both locales.
    EXPECT_EQ(far.exchange(frame("39", {"0"})).first, wire::kNak);
    EXPECT_TRUE(
        p.wait_for_log("fiscal-emulator: request refused: NAK ST1=0 ST2=1 (nak)\n", kNoHang))
        << p.log();
    // The fault was armed for the next command only, so this request is answered. Its text goes as
    // single bytes, and the paper is searched for it in UTF-8.
    ASSERT_TRUE(far.exchange(frame("66", {"A\xE7\xE3o 1,00"})).answer);
    EXPECT_NE(p.paper(kNoHang).find("\nAção 1,00\n"), std::string::npos);
    EXPECT_TRUE(p.wait_for_log("fiscal-emulator: 66 texto nao fiscal: ACK ST1=0 ST2=0\n", kNoHang))
        << p.log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Language,
    testing::Values(
        LanguageCase{"Portuguese", "pt_BR.UTF-8",
                     "fiscal-emulator: --roll 0 não está entre 1 e 1000000 linhas\n"
                     "uso: fiscal-emulator [--link CAMINHO",
                     "digite o nome de um gatilho e Enter para provocar uma falha",
                     "armado para o próximo comando: nak\n",
                     "nenhum gatilho se chama \"cheese\"; experimente: paper-low paper-out "},
        LanguageCase{"English", "C.UTF-8",
                     "fiscal-emulator: --roll 0 is not 1 to 1000000 lines\n"
                     "usage: fiscal-emulator [--link PATH",
                     "type a trigger name and Enter to fail on purpose",
                     "armed for the next command: nak\n",
                     "no trigger is named \"cheese\"; try: paper-low paper-out "}),
    named_rows::ByName());

} // namespace
