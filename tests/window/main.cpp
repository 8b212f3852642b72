#include "library_double.h"
#include "test_main.h"

namespace {

// Every test starts from a double with no script and no calls.
class ResetDouble : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { library_double::reset(); }
};

} // namespace

int main(int argc, char **argv)
{
    return runWindowTests(argc, argv, new ResetDouble);
}
