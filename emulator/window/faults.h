// The words the window puts on each trigger: a caption and what the bench's
// window shows after it. A trigger without its words shows its name.
#pragma once

#include "triggers.h"

#include <QString>

namespace emulator::window {

struct FaultText {
    QString caption;
    QString tooltip;
};

FaultText fault_text(Trigger trigger);

} // namespace emulator::window
