// The least a Qt Widgets program does to show a window: the start-up floor.
// Built twice: empty, and with one caption, since the first text a window
// shows is what loads the desktop's font configuration.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(557, 373);
#ifdef BARE_WINDOW_CAPTION
    QLabel caption(QStringLiteral(BARE_WINDOW_CAPTION), &window);
#endif
    window.show();
    return application.exec();
}
