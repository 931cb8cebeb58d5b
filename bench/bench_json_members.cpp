// Parses JSON objects of growing member counts with JsonText::parse and prints the time per
// member, which stays flat when parsing is linear in the member count; then the peak memory
// that a 16 MB array of small numbers (the largest backend reply taken) adds while parsed.
//
//   bench_json_members [--members 20000,40000,80000,160000]
#include <utils/json_text.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"members", "Member counts, comma-separated.", "counts", "20000,40000,80000,160000"});
    parser.process(app);

    std::printf("%10s %10s %12s %14s\n", "members", "KiB", "parse ms", "ns per member");
    for (const QString &countText : parser.value("members").split(u',')) {
        const int members = countText.toInt();
        QByteArray json = "{";
        for (int i = 0; i < members; ++i)
            json += (i ? ",\"member " : "\"member ") + QByteArray::number(i) + "\":{\"id\":" + QByteArray::number(i) + ",\"v\":4.0}";
        json += '}';
        QElapsedTimer timer;
        timer.start();
        const QCborMap object = JsonText::parse(json).toMap();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (object.size() != members)
            return 1;
        std::printf("%10d %10.0f %12.1f %14.0f\n", members, json.size() / 1024.0, ms, ms * 1e6 / members);
    }
    std::printf("Goal: ns per member flat as the count grows (linear time)\n");

    QByteArray array = "[0";
    while (array.size() < 16 * 1024 * 1024 - 2)
        array += ",0";
    array += ']';
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    const qsizetype items = JsonText::parse(array).toArray().size();
    getrusage(RUSAGE_SELF, &usage);
    std::printf("array of %lld numbers, %lld KiB: peak memory grew by %ld KiB (%.1fx the text)\n", qlonglong(items),
                qlonglong(array.size() / 1024), usage.ru_maxrss - before,
                double(usage.ru_maxrss - before) * 1024 / array.size());
    std::printf("Goal: about the parsed value's own size (16 bytes a number, 8x this text), no more\n");
    return 0;
}
