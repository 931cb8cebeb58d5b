// A floor for bench_startup: the bare window plus the welcome screen's lines of text in the
// bundled typeface (its five styles; no pictures, no style sheet), built once the window has
// put its first frame on the screen, as the program builds its first screen. Whatever the
// program draws costs at least this much: the font set-up and the typeface's faces come first.
#include "native/startup_trace.h"
#include "theme/font_loader.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
    FontLoader::ensureLoaded();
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

// Adds the lines on the turn of the event loop after the watched window's first exposure,
// whose handling puts the window's first frame on the screen.
class AfterFirstFrame : public QObject {
public:
    explicit AfterFirstFrame(QWidget *central) : QObject(central), m_central(central) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, m_central, [central = m_central] { addLines(central); });
        }
        return false;
    }

private:
    QWidget *m_central;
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
    // As the program does: the system's font set-up read on another thread while the window
    // shows, the text built after the window's first frame.
    std::thread fontSetUp(&FontLoader::prepareSystemFonts);
    window.show();
    window.windowHandle()->installEventFilter(new AfterFirstFrame(central));
    const int status = app.exec();
    fontSetUp.join();
    return status;
}
