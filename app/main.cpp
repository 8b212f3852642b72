#include "command_line.h"
#include "icons.h"
#include "text_fields.h"
#include "tform1.h"

#include <QApplication>
#include <QFile>

int main(int argc_given, char **argv_given)
{
    // Answered before Qt wants a display. The bench takes no other option,
    // and Qt's own (-reverse, -stylesheet, -qwindowtitle...) must not change
    // its window either: Qt gets the program file alone, which also names
    // the window's class.
    if (const int status = answer_command_line(argc_given, argv_given); status >= 0)
        return status;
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
