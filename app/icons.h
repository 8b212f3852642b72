// The window's icon and the application's main icon (32 x 32, 16 colours).
#pragma once

#include <QIcon>

QIcon formIcon();
QIcon applicationIcon();
