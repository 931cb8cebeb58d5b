/*
 * Checks the alert dialog's buttons, content layer and answers, and the moment at which a
 * coroutine waiting for a dialog resumes. The confirm and ask tests queue a step with whenOpen and
 * then start the dialog and wait; the step runs from the event loop during that wait and answers
 * the dialog. Queueing has to come first, because the waiting call does not return until the
 * dialog has finished. The last test runs its own coroutine instead and deletes the dialog or its
 * screen while that coroutine is suspended.
 */
#include "support/await_task.h"

#include <common/adaptive_alert_dialog.h>
#include <common/adaptive_dialog.h>
#include <common/scrim_dialog.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

// The dialog pieces, and that a confirmation answers yes only through its confirming action.
class TestAdaptiveDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void actionStyles_data();
    void actionStyles();
    void contentKeepsTheFieldOnATransparentLayer();
    void confirmAnswers_data();
    void confirmAnswers();
    void askGivesTheCodeAnActionFinishesWith();
    void callerResumesAfterTheDialogIsGone_data();
    void callerResumesAfterTheDialogIsGone();
};

using DialogStep = std::function<void(AdaptiveAlertDialog *)>;
// Test data columns travel through Qt's meta-type system, so the std::function type must be
// declared to it before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(DialogStep)

namespace {

// Runs `step` on the first alert dialog that opens under `parent`.
void whenOpen(QWidget *parent, DialogStep step)
{
    // A zero timeout runs the lambda on a later turn of the event loop, once the caller has opened
    // its dialog. parent is the context object, so the step is dropped if parent is destroyed
    // first.
    QTimer::singleShot(0, parent, [parent, step] {
        auto *dialog = parent->findChild<AdaptiveAlertDialog *>();
        // A failing QVERIFY returns from this lambda only: the test is marked as failed, but step
        // does not run and the dialog gets no answer from here.
        QVERIFY(dialog && dialog->isVisible());
        step(dialog);
    });
}

} // namespace

void TestAdaptiveDialog::actionStyles_data()
{
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("isDestructive");
    QTest::newRow("plain") << false << false;
    QTest::newRow("default") << true << false;
    QTest::newRow("destructive") << false << true;
    QTest::newRow("default and destructive") << true << true;
}

void TestAdaptiveDialog::actionStyles()
{
    QFETCH(bool, isDefault);
    QFETCH(bool, isDestructive);
    int presses = 0;
    // The button belongs to no dialog here, so the test owns it and must delete it.
    std::unique_ptr<QPushButton> action(
        adaptiveDialogAction(QStringLiteral("Delete"), [&presses] { ++presses; }, isDefault, isDestructive));
    QCOMPARE(action->text(), QStringLiteral("Delete"));
    QCOMPARE(action->property("defaultAction").toBool(), isDefault);
    QCOMPARE(action->property("destructive").toBool(), isDestructive);
    QCOMPARE(action->isDefault(), isDefault);
    // Qt turns autoDefault on for buttons inside a QDialog, which lets a focused button take over
    // Return. It has to be off even for the default action.
    QVERIFY(!action->autoDefault());
    action->click();
    QCOMPARE(presses, 1);
}

void TestAdaptiveDialog::contentKeepsTheFieldOnATransparentLayer()
{
    auto *field = new QLineEdit();
    field->setPlaceholderText(QStringLiteral("Enter folder name"));
    std::unique_ptr<QWidget> layer(adaptiveDialogContent(field));
    // The layer becomes the field's parent, so deleting the layer deletes the field too and the
    // raw pointer needs no owner of its own.
    QCOMPARE(field->parentWidget(), layer.get());
    QVERIFY(layer->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(layer->layout()->contentsMargins(), QMargins());
    QCOMPARE(field->placeholderText(), QStringLiteral("Enter folder name"));
}

void TestAdaptiveDialog::confirmAnswers_data()
{
    QTest::addColumn<DialogStep>("answer");
    QTest::addColumn<bool>("expected");
    // Index 0 is the cancelling action and index 1 the confirming one.
    QTest::newRow("confirming action") << DialogStep([](AdaptiveAlertDialog *d) { d->actions().at(1)->click(); })
                                       << true;
    // The key goes to the dialog and not to a button, so this row depends on the confirming action
    // being the default one.
    QTest::newRow("Return presses the confirming action")
        << DialogStep([](AdaptiveAlertDialog *d) { QTest::keyClick(d, Qt::Key_Return); }) << true;
    QTest::newRow("cancel") << DialogStep([](AdaptiveAlertDialog *d) { d->actions().at(0)->click(); }) << false;
    QTest::newRow("Escape") << DialogStep([](AdaptiveAlertDialog *d) { QTest::keyClick(d, Qt::Key_Escape); })
                            << false;
    QTest::newRow("window closed") << DialogStep([](AdaptiveAlertDialog *d) { d->close(); }) << false;
    // The dialog vanishes without any result being set; confirm() must still finish, with false,
    // instead of waiting forever.
    QTest::newRow("dialog destroyed") << DialogStep([](AdaptiveAlertDialog *d) { delete d; }) << false;
}

void TestAdaptiveDialog::confirmAnswers()
{
    QFETCH(DialogStep, answer);
    QFETCH(bool, expected);
    QWidget screen;
    screen.show();
    // Title, message and actions are checked inside the step because the dialog is open only while
    // confirm() is being awaited.
    whenOpen(&screen, [answer](AdaptiveAlertDialog *dialog) {
        QCOMPARE(dialog->title(), QStringLiteral("Delete Item"));
        QCOMPARE(dialog->message(), QStringLiteral("Are you sure you want to delete a.txt?"));
        QCOMPARE(dialog->actions().size(), 2);
        QVERIFY(dialog->actions().at(1)->property("destructive").toBool());
        answer(dialog);
    });
    const bool yes = awaitTask(AdaptiveAlertDialog::confirm(&screen, QStringLiteral("Delete Item"),
                                                            QStringLiteral("Are you sure you want to delete a.txt?"),
                                                            QStringLiteral("Cancel"), QStringLiteral("Delete"), true));
    QCOMPARE(yes, expected);
    // The retry keeps the event loop turning, so the dialog may be deleted some time after the
    // answer arrived.
    QTRY_VERIFY(!screen.findChild<AdaptiveAlertDialog *>()); // the dialog goes away afterwards
}

void TestAdaptiveDialog::askGivesTheCodeAnActionFinishesWith()
{
    QWidget screen;
    screen.show();
    auto *dialog = new AdaptiveAlertDialog(QStringLiteral("New Folder"), &screen);
    auto *field = new QLineEdit();
    dialog->addContent(adaptiveDialogContent(field));
    dialog->addAction(adaptiveDialogAction(QStringLiteral("Cancel"), [dialog] { dialog->reject(); }));
    // 2 is neither Rejected (0) nor Accepted (1), so the awaited result can only be the code
    // handed to done().
    dialog->addAction(adaptiveDialogAction(QStringLiteral("Create"), [dialog] { dialog->done(2); }, true));
    whenOpen(&screen, [](AdaptiveAlertDialog *d) {
        // Finding the field through the dialog also shows that addContent() took the layer into
        // the dialog's widget tree.
        d->findChild<QLineEdit *>()->setText(QStringLiteral("docs"));
        d->actions().at(1)->click();
    });
    QCOMPARE(awaitTask(AdaptiveAlertDialog::ask(dialog)), 2);
}

void TestAdaptiveDialog::callerResumesAfterTheDialogIsGone_data()
{
    QTest::addColumn<bool>("scrim");
    QTest::addColumn<bool>("deleteTheScreen");
    QTest::newRow("alert deleted") << false << false;
    QTest::newRow("alert's screen deleted") << false << true;
    QTest::newRow("scrim dialog deleted") << true << false;
    QTest::newRow("scrim dialog's screen deleted") << true << true;
}

// A dialog destroyed while its caller waits: the caller resumes on a later turn of the event
// loop, never from inside the destructor of the half-destroyed dialog.
void TestAdaptiveDialog::callerResumesAfterTheDialogIsGone()
{
    QFETCH(bool, scrim);
    QFETCH(bool, deleteTheScreen);
    // On the heap, because two of the rows delete the screen while the caller is still waiting.
    auto *screen = new QWidget();
    screen->show();
    // State shared by the test and the coroutine. deleting is true only while the delete below
    // runs, so the copy taken on resumption tells whether the caller was resumed from inside a
    // destructor.
    struct Caller {
        bool deleting = false;
        bool resumed = false;
        bool resumedWhileDeleting = false;
        // Empty until the caller resumes. confirm()'s bool is mapped to Accepted or Rejected, so
        // both kinds of dialog can be compared with one expected code.
        std::optional<int> code;
    };
    // Shared ownership keeps the state alive for the coroutine even if a failed check makes the
    // test return early.
    auto caller = std::make_shared<Caller>();
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // while captures would live in the temporary closure, which is gone once this statement ends.
    [](QWidget *parent, bool scrim, std::shared_ptr<Caller> caller) -> QCoro::Task<> {
        if (scrim)
            caller->code = co_await ScrimDialog::ask(new ScrimDialog(parent));
        else
            caller->code = co_await AdaptiveAlertDialog::confirm(parent, QStringLiteral("Delete Item"), QString(),
                                                                 QStringLiteral("Cancel"), QStringLiteral("Delete"))
                               ? QDialog::Accepted
                               : QDialog::Rejected;
        caller->resumed = true;
        caller->resumedWhileDeleting = caller->deleting;
    }(screen, scrim, caller);

    // A QCoro task starts at once, so the coroutine has already reached its co_await and the
    // dialog exists without a turn of the event loop.
    auto *dialog = screen->findChild<QDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    caller->deleting = true;
    // The dialog is a descendant of the screen, so deleting the screen destroys it as well.
    if (deleteTheScreen)
        delete screen;
    else
        delete dialog;
    caller->deleting = false;
    // No event loop turn has passed since the delete, so the caller must still be suspended.
    QVERIFY(!caller->resumed);

    QTRY_VERIFY(caller->resumed);
    QVERIFY(!caller->resumedWhileDeleting);
    QCOMPARE(caller->code, std::optional(int(QDialog::Rejected)));
    // In the other rows the screen is already gone, and a second delete would be undefined
    // behaviour.
    if (!deleteTheScreen)
        delete screen;
}

QTEST_MAIN(TestAdaptiveDialog)
#include "test_adaptive_dialog.moc"
