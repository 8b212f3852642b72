// Sample parameters for the commands the bench knows. Texts are UTF-8, as
// shown in the window; every one of them fits code page 1252.
#pragma once

#include <string_view>
#include <vector>

namespace presets {

struct Field {
    int parameter; // 1 to 20
    const char *text;
};

struct Row {
    const char *code;
    std::vector<Field> fields; // set in this order
};

// Tried in this order, every row, by exact comparison of the whole code.
extern const std::vector<Row> kCommandRows;

// While the code is kFollowUpCode, a first parameter equal to par1 sets the second.
constexpr std::string_view kFollowUpCode = "62";

struct FollowUp {
    const char *par1;
    const char *par2;
};

extern const std::vector<FollowUp> kFollowUps;

// Assignments of every row whose code equals code, in table order.
std::vector<Field> forCode(std::string_view code);

// The texts the second parameter takes, in table order, for this code and first parameter.
std::vector<const char *> followUps(std::string_view code, std::string_view par1);

} // namespace presets
