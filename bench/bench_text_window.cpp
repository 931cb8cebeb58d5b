// A floor for bench_startup: the bare window plus the welcome screen's lines of text in the
// bundled typeface (its five styles; no pictures, no style sheet), built once the window has
// put its first frame on the screen, as the program builds its first screen. Whatever the
// program draws costs at least this much: the font set-up and the typeface's faces come first.
#include "native/startup_trace.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <dlfcn.h>
#include <thread>

namespace {

struct Line {
    const char *text;
    int pixelSize;
    QFont::Weight weight;
};

// The welcome screen's title, tagline, sign-in button, sign-up line and its link.
constexpr Line kLines[] = {
    {"Business", 32, QFont::ExtraBold},
    {"Empowering local commerce.", 14, QFont::Normal},
    {"Sign In", 18, QFont::Bold},
    {"Don't have an account?", 14, QFont::Normal},
    {"Sign Up", 14, QFont::Bold},
};

void addLines(QWidget *central)
{
    const QStringList files = QDir(QStringLiteral(":/fonts")).entryList(QDir::Files);
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".woff")))
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
    }
    auto *column = new QVBoxLayout(central);
    for (const Line &line : kLines) {
        auto *label = new QLabel(QString::fromUtf8(line.text));
        QFont font(QStringLiteral("Outfit"));
        font.setPixelSize(line.pixelSize);
        font.setWeight(line.weight);
        label->setFont(font);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
}

// Starts `then` once the window it watches is first exposed.
class ExposeWatcher : public QObject {
public:
    explicit ExposeWatcher(QTimer *then) : QObject(then), m_then(then) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            m_then->start(0);
        }
        return false;
    }

private:
    QTimer *m_then;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1100, 760);
    auto *central = new QWidget;
    window.setCentralWidget(central);
    StartupTrace::installIfAsked(
        [central](const QWidget *widget) { return widget != central && central->isAncestorOf(widget); });
    // The program reads fontconfig's set-up on another thread while the window shows; so does
    // this floor (found at run time, like the program, so the build needs nothing of fontconfig).
    std::thread fontSetUp([] {
        using Init = int (*)();
        if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit")))
            init();
    });
    window.show();
    // After the window's first frame, as the program does.
    auto *firstFrame = new QTimer(central);
    firstFrame->setSingleShot(true);
    QObject::connect(firstFrame, &QTimer::timeout, central, [central] { addLines(central); });
    window.windowHandle()->installEventFilter(new ExposeWatcher(firstFrame));
    const int status = app.exec();
    fontSetUp.join();
    return status;
}
