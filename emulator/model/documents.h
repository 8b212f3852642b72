// Documents that are not fiscal and hold no state of their own: text
// reports (40, 66), cash in and out of the drawer (25, 22) and bank checks (57).
#pragma once

#include "command.h"

namespace emulator {

// documents.cpp
void drawer_22(Model &m, const Fields &f, Outcome &out);
void cash_25(Model &m, const Fields &f, Outcome &out);
void text_40(Model &m, const Fields &f, Outcome &out);
void text_66(Model &m, const Fields &f, Outcome &out);
// check.cpp
void check_57(Model &m, const Fields &f, Outcome &out);

} // namespace emulator
