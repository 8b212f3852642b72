// The shared gettext helpers: escaping text from outside, and a catalogue's
// translation taken only when it formats like its original.
#include "catalogue.h"
#include "l10n.h"
#include "named_rows.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// text is handed to l10n::printable, and shown is the exact string it must return.
struct PrintableCase {
    const char *name;
    std::string text;
    std::string shown;
};

using named_rows::PrintTo;

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, EscapesWhatATerminalWouldActOn)
{
    EXPECT_EQ(l10n::printable(GetParam().text), GetParam().shown);
}

using namespace std::string_literals;

// The rows expect C0 controls, DEL and the C1 range escaped as \x with two upper-case hex digits
// per byte. A backslash is doubled, so escaped text cannot be forged. Well-formed UTF-8 is kept.
// Invisible or direction-changing characters and every malformed sequence are escaped byte by
// byte.
INSTANTIATE_TEST_SUITE_P(
    L10n, Printable,
    testing::Values(PrintableCase{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                    PrintableCase{"C0AndDelete",
                                  "a\x1B[2J\r\n\x7F"
                                  "b",
                                  "a\\x1B[2J\\x0D\\x0A\\x7Fb"},
                    PrintableCase{"Nul", "paper-out\0junk"s, "paper-out\\x00junk"},
                    PrintableCase{"Backslash", "a\\x1B", "a\\\\x1B"},
                    // U+009B is CSI and U+009D is OSC to a terminal that takes C1 codes.
                    PrintableCase{"C1AsUtf8",
                                  "\xC2\x9B"
                                  "2J\xC2\x9D"
                                  "0;t\xC2\x80\xC2\x9F",
                                  "\\xC2\\x9B2J\\xC2\\x9D0;t\\xC2\\x80\\xC2\\x9F"},
                    PrintableCase{"C1AsRawBytes",
                                  "\x9B"
                                  "2J\x9D"
                                  "0;t",
                                  "\\x9B2J\\x9D0;t"},
                    PrintableCase{"Utf8Kept", "Ação € \xF0\x9F\x96\xA8 \xEF\xBF\xBF \xC2\xA1",
                                  "Ação € \xF0\x9F\x96\xA8 \xEF\xBF\xBF \xC2\xA1"},
                    // A no-break space, a zero-width space, U+202E (the rest of
                    // the line read backwards), a byte-order mark and a tag.
                    PrintableCase{"Hidden",
                                  "COM1\xC2\xA0=\xE2\x80\x8B"
                                  "a\xE2\x80\xAE"
                                  "b\xEF\xBB\xBF\xF3\xA0\x80\x81",
                                  "COM1\\xC2\\xA0=\\xE2\\x80\\x8Ba\\xE2\\x80\\xAEb"
                                  "\\xEF\\xBB\\xBF\\xF3\\xA0\\x80\\x81"},
                    PrintableCase{"Overlong", "\xC0\x9B\xE0\x80\x9B", "\\xC0\\x9B\\xE0\\x80\\x9B"},
                    PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                    PrintableCase{"PastUnicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                    PrintableCase{"CutShort", "\xE2\x82", "\\xE2\\x82"},
                    PrintableCase{"CutShortBeforeAControl", "\xE2\x82\x1B", "\\xE2\\x82\\x1B"}),
    named_rows::ByName());

// taken says whether same_conversions must accept translation for original.
struct ConversionsCase {
    const char *original;
    const char *translation;
    bool taken;
};

TEST(L10n, ATranslationIsTakenOnlyWithTheOriginalsConversions)
{
    // The rows allow changed flags, width and precision and an added %%. They require the same
    // conversions, with the same length modifiers, in the same order. %n, a * width or precision,
    // positional numbers the original lacks, a bare trailing % and an unknown conversion are each
    // refused.
    const ConversionsCase cases[] = {
        {"cannot open \"%s\": %s", "não abre \"%s\": %s", true},
        {"no port is open", "nenhuma porta", true},
        {"%s within %lld ms", "%s em %lld ms (100%%)", true},
        {"%s within %lld ms", "%-10s em %5lld ms", true},
        {"%s within %lld ms", "%.3s em %lld ms", true},
        {"%1$s then %2$d", "%1$s e %2$d", true},
        {"%s within %lld ms", "%s em %d ms", false},
        {"%s within %lld ms", "%lld ms em %s", false},
        {"cannot open \"%s\": %s", "%s%s%s%s%s%s%s%s", false},
        {"cannot open \"%s\": %s", "%s", false},
        {"cannot open \"%s\": %s", "%n%s: %s", false},
        {"cannot open \"%s\": %s", "\"%s\": %s%n", false},
        {"cannot open \"%s\": %s", "\"%s\": %*s", false},
        {"cannot open \"%s\": %s", "\"%s\": %.*s", false},
        {"cannot open \"%s\": %s", "\"%2$s\": %1$s", false},
        {"cannot open \"%s\": %s", "\"%s\": %s %", false},
        {"cannot open \"%s\": %s", "\"%s\": %s %y", false},
        {"paper left: %v of %m lines", "papel restante: %v de %m linhas", true},
        {"paper left: %v of %m lines", "papel restante: %m de %v linhas", false},
        {"no port is open", "100%", false},
        {"no port is open", "%s", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(l10n::same_conversions(c.original, c.translation), c.taken)
            << "\"" << c.original << "\" as \"" << c.translation << "\"";
}

// A catalogue planted under a language name, as LANGUAGE=../../x reaches it.
TEST(L10n, ADomainFallsBackToTheOriginalWhenTheCatalogueDoesNotFormatAlike)
{
    // The folder name carries the process id, so test runs at the same time do not share a
    // catalogue.
    const fs::path dir = fs::path(testing::TempDir()) / ("l10n_" + std::to_string(getpid()));
    // Two entries format like their originals and two do not: twelve %s for two, and a %n where
    // the original has none.
    l10n_test::write_catalogue(dir / "xx" / "LC_MESSAGES" / "l10n-test.mo",
                               {{"cannot open \"%s\": %s", "%s%s%s%s%s%s%s%s%s%s%s%s"},
                                {"%s within %lld ms", "%s em %lld ms"},
                                {"no port is open", "%n"},
                                {"unknown port name", "porta desconhecida"}});
    // The locale in force is kept so it can be put back at the end. The test requires C.UTF-8 to
    // be available.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // With LANGUAGE set to xx, the catalogue is looked for under xx/LC_MESSAGES.
    setenv("LANGUAGE", "xx", 1);
    // The domain is handed the catalogue's folder relative to the running program's own folder,
    // which is read from /proc/self/exe.
    const std::string relative = fs::relative(dir, fs::canonical("/proc/self/exe").parent_path());
    const l10n::Domain domain("l10n-test", relative.c_str(), "/nonexistent");

    // The plain entry shows the catalogue was read, so the two fallbacks below come from their
    // formats and not from a missing file.
    EXPECT_STREQ(domain.translate("unknown port name"), "porta desconhecida")
        << "the planted catalogue was not found";
    EXPECT_EQ(l10n::format(domain.translate("%s within %lld ms"), "COM1", 100LL), "COM1 em 100 ms");
    EXPECT_EQ(l10n::format(domain.translate("cannot open \"%s\": %s"), "COM9", "no"),
              "cannot open \"COM9\": no");
    EXPECT_EQ(l10n::format(domain.translate("no port is open")), "no port is open");

    // LANGUAGE, the locale and the folder are put back or removed, so later tests see none of
    // them.
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, saved.c_str());
    fs::remove_all(dir);
}

// format(tr("...: %s"), strerror(errno)) reads errno after tr() when the
// compiler evaluates the arguments left to right, as clang does.
TEST(L10n, ADomainLeavesErrnoAsItWas)
{
    // errno is set to a value the domain has no reason to set. It is checked after the domain is
    // made from a folder that does not exist, and again after a lookup that finds nothing.
    errno = ENOTDIR;
    const l10n::Domain domain("l10n-errno-test", "no/such/folder", "/nonexistent");
    EXPECT_EQ(errno, ENOTDIR) << "made";
    EXPECT_STREQ(domain.translate("no such message"), "no such message");
    EXPECT_EQ(errno, ENOTDIR) << "translated";
}

} // namespace
