// The drive tab with a big folder, offscreen: the time from a listing's items to the first
// painted frame, the time of every frame while scrolling the whole list, and the memory of a
// tab holding 10,000 rows against one holding 10.
//
//   bench_drive_tab [--entries 10000] [--runs 5]
//
// Goals: first frame within 100 ms; every scrolling frame under 16 ms; the 10,000-row tab
// within 10 MB of the 10-row one (no widget per row).
#include <screens/kiv/kiv_drive_list_view.h>
#include <screens/kiv/kiv_drive_row_delegate.h>
#include <screens/kiv/kiv_drive_tab.h>
#include <theme/font_loader.h>
#include <theme/lumeno_theme.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

QList<WebDAVItem> listing(int count)
{
    static const char *const endings[] = {".html", ".css", ".js", ".png", ".md", ".pdf", ".zip", ".txt", ""};
    QList<WebDAVItem> items;
    items.reserve(count);
    const QDateTime modified = QDateTime::currentDateTimeUtc().addDays(-3);
    for (int i = 0; i < count; ++i) {
        WebDAVItem item;
        item.isDirectory = i % 25 == 0;
        // Server order: scrambled, so the sort has work to do.
        const int key = int((quint64(i) * 2654435761u) % quint64(count));
        item.name = QStringLiteral("Entry %1 of the folder").arg(key) + (item.isDirectory ? QString() : QLatin1String(endings[i % 9]));
        item.path = QStringLiteral("/big/") + item.name + (item.isDirectory ? QStringLiteral("/") : QString());
        item.size = qint64(key) * 137;
        item.modified = modified;
        items.append(item);
    }
    return items;
}

KivDriveTabView viewOf(const QList<WebDAVItem> &items)
{
    KivDriveTabView view;
    view.currentPath = QStringLiteral("/big/");
    view.siteName = QStringLiteral("bench.example");
    view.limitBytes = 104857600;
    view.planName = QStringLiteral("free");
    view.itemCount = int(items.size());
    return view;
}

qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A shown tab of its own window, with `items` listed and painted once.
std::unique_ptr<QWidget> shownTab(const QList<WebDAVItem> &items, KivDriveTab **tab)
{
    auto window = std::make_unique<QWidget>();
    window->resize(900, 720);
    *tab = new KivDriveTab(window.get());
    (*tab)->resize(window->size());
    window->show();
    QApplication::processEvents();
    (*tab)->setItems(items);
    (*tab)->showView(viewOf(items));
    QApplication::processEvents();
    window->repaint();
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("entries"), QStringLiteral("Entries in the big folder."), QStringLiteral("n"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs of the first frame."), QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    const int entries = parser.value(QStringLiteral("entries")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    FontLoader::ensureLoaded();
    LumenoTheme::apply(LumenoTheme::current());
    const QList<WebDAVItem> big = listing(entries);

    // First frame: from the listing's items to a painted tab.
    std::vector<double> firstFrame;
    for (int run = 0; run < runs; ++run) {
        QWidget window;
        window.resize(900, 720);
        auto *tab = new KivDriveTab(&window);
        tab->resize(window.size());
        window.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        tab->setItems(big);
        tab->showView(viewOf(big));
        QApplication::processEvents();
        window.repaint();
        firstFrame.push_back(timer.nsecsElapsed() / 1e6);
    }

    // Scrolling: every frame while the list moves from top to bottom, three rows a step.
    KivDriveTab *tab = nullptr;
    std::unique_ptr<QWidget> window = shownTab(big, &tab);
    QScrollBar *bar = tab->listView()->verticalScrollBar();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum(); value += 3 * KivDriveRowDelegate::rowHeight) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        tab->listView()->viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    window.reset();
    std::sort(frames.begin(), frames.end());
    const double worst = frames.back();
    const double p99 = frames[std::min(frames.size() - 1, size_t(frames.size() * 0.99))];

    // Memory: a tab of 10 rows, then one of `entries` rows, each measured from before it exists.
    const QList<WebDAVItem> small = listing(10);
    QApplication::processEvents();
    malloc_trim(0);
    qint64 before = heapBytes();
    std::unique_ptr<QWidget> smallWindow = shownTab(small, &tab);
    const qint64 smallBytes = heapBytes() - before;
    smallWindow.reset();
    QApplication::processEvents();
    malloc_trim(0);
    before = heapBytes();
    std::unique_ptr<QWidget> bigWindow = shownTab(big, &tab);
    const qint64 bigBytes = heapBytes() - before;
    const int rowWidgets = int(tab->listView()->viewport()->findChildren<QWidget *>().size());
    bigWindow.reset();

    const double firstMedian = median(firstFrame);
    const double differenceMb = double(bigBytes - smallBytes) / (1024.0 * 1024.0);
    std::printf("drive tab, %d entries, offscreen\n", entries);
    std::printf("  first painted frame: median %.1f ms, worst %.1f ms of %d runs   (goal <= 100 ms)\n", firstMedian,
                *std::max_element(firstFrame.begin(), firstFrame.end()), runs);
    std::printf("  scrolling: %zu frames, median %.2f ms, 99th percentile %.2f ms, worst %.2f ms   (goal < 16 ms each)\n",
                frames.size(), frames[frames.size() / 2], p99, worst);
    std::printf("  heap of the tab: %.2f MB with 10 rows, %.2f MB with %d rows, difference %.2f MB   (goal <= 10 MB)\n",
                smallBytes / (1024.0 * 1024.0), bigBytes / (1024.0 * 1024.0), entries, differenceMb);
    std::printf("  widgets inside the list's viewport: %d\n", rowWidgets);
    const bool met = firstMedian <= 100 && worst < 16 && differenceMb <= 10;
    std::printf("  %s\n", met ? "all goals met" : "GOAL MISSED");
    return met ? 0 : 1;
}
