/*
 * Builds the window's icon from the printer picture compiled in as XPM data.
 */
#include "printer_icon.h"

#include "fiscal-printer.xpm"

#include <QPixmap>

namespace emulator::window {

QIcon printerIcon()
{
    return QIcon(QPixmap(fiscal_printer_xpm));
}

} // namespace emulator::window
