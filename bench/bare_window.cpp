// The least a Qt Widgets program does to show a window: the start-up floor.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(557, 373);
    window.show();
    return application.exec();
}
