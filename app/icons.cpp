/*
 * Builds both icons from pixmap data compiled into the program.
 */
#include "icons.h"

#include "icons/form.xpm"
#include "icons/teste32.xpm"

#include <QPixmap>

QIcon formIcon()
{
    return QIcon(QPixmap(form_xpm));
}

QIcon applicationIcon()
{
    return QIcon(QPixmap(teste32_xpm));
}
