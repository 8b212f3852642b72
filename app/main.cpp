#include "icons.h"
#include "text_fields.h"
#include "tform1.h"

#include <QApplication>
#include <QFile>

int main()
{
    // The bench reads no command line, and Qt's own options (-reverse,
    // -stylesheet, -qwindowtitle...) must not change its window either.
    // Qt gets the program file alone, which also names the window's class.
    QByteArray program = QFile::encodeName(runningProgramPath());
    int argc = 1;
    char *argv[] = {program.data(), nullptr};
    QApplication application(argc, argv);
    application.setApplicationName(applicationTitle(QFile::decodeName(program)));
    application.setWindowIcon(applicationIcon());
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
