// The yardstick of bench_startup: a bare Qt program that shows one QMainWindow of the main
// window's size, with the same start-up marks as the program.
#include "native/startup_trace.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1100, 760);
    StartupTrace::installIfAsked([](const QWidget *) { return true; });
    window.show();
    return app.exec();
}
