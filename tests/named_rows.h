// Tables of cases whose rows carry a `name`. A test file takes PrintTo into
// the namespace of its rows (`using named_rows::PrintTo;`), so that a row
// prints as its name in test output, and passes ByName() as the last
// argument of INSTANTIATE_TEST_SUITE_P, so that each test is named after
// its row in ctest's list.
#pragma once

#include <ostream>
#include <string>

namespace named_rows {

template <class Case>
requires requires(const Case &c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

struct ByName {
    template <class Info> std::string operator()(const Info &info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace named_rows
