#include "icons.h"
#include "text_fields.h"
#include "tform1.h"

#include <QApplication>

int main()
{
    // The bench reads no command line, and Qt's own options (-reverse,
    // -stylesheet, -qwindowtitle...) must not change its window either.
    int noArguments = 0;
    char *noArgv[] = {nullptr};
    QApplication application(noArguments, noArgv);
    application.setApplicationName(applicationTitle(runningProgramPath()));
    application.setWindowIcon(applicationIcon());
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
