#include <common/navigator.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <optional>

// Which route shows a widget: what a screen asks after an awaited step before it acts.
class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void indexOfTheRouteShowingAWidget();
    void aDestroyedNavigatorResumesWhatAwaitsItsRoutes();
};

void TestNavigator::indexOfTheRouteShowingAWidget()
{
    auto *home = new QLabel(QStringLiteral("home"));
    Navigator navigator(home);
    auto *screen = new QWidget();
    auto *inner = new QLabel(QStringLiteral("inside the screen"), screen);
    navigator.push(screen);
    auto *above = new QWidget();
    navigator.push(above);

    QCOMPARE(navigator.indexOf(home), 0);
    QCOMPARE(navigator.indexOf(screen), 1);
    QCOMPARE(navigator.indexOf(inner), 1); // a widget inside a route's page
    QCOMPARE(navigator.indexOf(above), 2);
    QLabel elsewhere;
    QCOMPARE(navigator.indexOf(&elsewhere), -1);
    QCOMPARE(navigator.indexOf(nullptr), -1);

    // A removed route no longer shows its page, even before the page is deleted.
    QPointer<QWidget> closed(screen);
    navigator.popRoute(screen);
    QVERIFY(closed);
    QCOMPARE(navigator.indexOf(screen), -1);
    QCOMPARE(navigator.indexOf(inner), -1);
    QCOMPARE(navigator.indexOf(above), 1);
    navigator.pop();
}

// A screen awaiting a route of a navigator that goes away resumes later with no answer, outside
// the navigator's destructor; its coroutine does not wait for ever.
void TestNavigator::aDestroyedNavigatorResumesWhatAwaitsItsRoutes()
{
    auto navigator = std::make_unique<Navigator>(new QLabel(QStringLiteral("home")));
    std::optional<QVariant> answer;
    [](Navigator *navigator, std::optional<QVariant> *answer) -> QCoro::Task<> {
        *answer = co_await navigator->push(new QWidget());
    }(navigator.get(), &answer);
    QCOMPARE(navigator->depth(), 2);

    navigator.reset();
    QVERIFY(!answer);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->isValid());
}

QTEST_MAIN(TestNavigator)
#include "test_navigator.moc"
