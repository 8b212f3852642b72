#include "icons.h"
#include "text_fields.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    application.setApplicationName(applicationTitle(QString::fromLocal8Bit(argv[0])));
    application.setWindowIcon(applicationIcon());
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
