// Which catalogues the library reads its messages from, and what it makes of
// a hostile one. Each case loads the library afresh in a child process.
#include "catalogue.h"
#include "child.h"
#include "named_rows.h"
#include "rd64kv32.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

namespace {

namespace fs = std::filesystem;
using library_test::in_child;

// Loads the library from path (as given: a relative name stays relative).
void *load(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// Opens COM9, which is no port: standard error gets the reason.
int open_com9(void *library)
{
    if (!library)
        return 100;
    const auto open = reinterpret_cast<decltype(&IniPortaStr)>(dlsym(library, "IniPortaStr"));
    return open && open("COM9") == 0 ? 0 : 101;
}

fs::path temp_folder(const std::string &name)
{
    const fs::path dir = fs::path(testing::TempDir()) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    return dir;
}

void only_lang(const char *lang)
{
    for (const char *v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        unsetenv(v);
    setenv("LANG", lang, 1);
    std::setlocale(LC_ALL, "");
}

struct HostileCase {
    const char *name;
    const char *translation; // of "cannot open \"%s\": %s"
    const char *told;
};

using named_rows::PrintTo;

class HostileCatalogue : public testing::TestWithParam<HostileCase> {};

// LANGUAGE may name a folder relative to the library's catalogues, so a
// catalogue anywhere can be put before it.
TEST_P(HostileCatalogue, ATranslationIsUsedOnlyWhenItFormatsLikeTheOriginal)
{
    const HostileCase &c = GetParam();
    const fs::path dir = temp_folder("rd64kv32_catalogue");
    l10n_test::write_catalogue(dir / "LC_MESSAGES" / "rd64kv32.mo",
                               {{"cannot open \"%s\": %s", c.translation}});
    const std::string language = fs::relative(dir, fs::canonical(RD64KV32_LOCALE_DIR));
    const auto end = in_child([&] {
        only_lang("C.UTF-8");
        setenv("LANGUAGE", language.c_str(), 1);
        return open_com9(load(RD64KV32_FILE));
    });
    fs::remove_all(dir);
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.err, std::string("rd64kv32: ") + c.told +
                           " \"COM9\": unknown port name; use COM1 to COM4\n");
}

INSTANTIATE_TEST_SUITE_P(
    Library, HostileCatalogue,
    testing::Values(HostileCase{"MoreArguments", "%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s",
                                "cannot open"},
                    HostileCase{"WritesThroughN", "%n%n%n%n%n\"%s\": %s", "cannot open"},
                    HostileCase{"OtherTypes", "%d %p \"%s\": %s", "cannot open"},
                    HostileCase{"Alike", "abrir \"%s\": %s", "abrir"}),
    named_rows::ByName());

// Loaded as lib/librd64kv32.so (LD_LIBRARY_PATH=lib does that) by a program
// that then changes folder, the library still reads its own catalogues, not
// ones waiting under the new working directory.
TEST(LibraryCatalogues, ALibraryLoadedByARelativeNameReadsItsOwn)
{
    const fs::path library = fs::canonical(RD64KV32_FILE);
    const fs::path planted = temp_folder("rd64kv32_cwd");
    fs::create_directories(planted / library.parent_path().filename());
    l10n_test::write_catalogue(planted / "share/locale/pt_BR/LC_MESSAGES/rd64kv32.mo",
                               {{"cannot open \"%s\": %s", "PLANTED \"%s\": %s"}});
    const auto end = in_child([&] {
        only_lang("pt_BR.UTF-8");
        if (chdir(library.parent_path().parent_path().c_str()) != 0)
            return 102;
        const fs::path relative = library.parent_path().filename() / library.filename();
        void *loaded = load(relative.c_str());
        if (chdir(planted.c_str()) != 0)
            return 103;
        return open_com9(loaded);
    });
    fs::remove_all(planted);
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.err, "rd64kv32: não foi possível abrir \"COM9\": nome de porta desconhecido; "
                       "use COM1 a COM4\n");
}

} // namespace
