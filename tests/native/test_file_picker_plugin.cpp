// The file-picking plug-in's real open dialog, answered as a user would, and App's client.
#include "support/await_task.h"
#include "support/test_env.h"

#include <native/plugins/file_picker_plugin.h>
#include <platform/file_picker.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

// Each test drives a real dialog from inside the wait for the client's answer, so the plug-in and
// the client share one thread and one event loop.
class TestFilePickerPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void chosenFileGivesNameAndPath();
    void cancelGivesNothing();
    void secondCallWhileOpenIsRefused();
    void otherMethodsAreNotImplemented();

private:
    // Opens the picker through App's client; `answer` acts on the dialog once it is open.
    std::optional<PickedFile> pickWith(const std::function<void(QFileDialog *)> &answer);

    std::unique_ptr<TestEnv> m_env;
    // cleanup() resets m_env alone, so this pointer is good only between init() and cleanup().
    FilePickerPlugin *m_plugin = nullptr;
};

void TestFilePickerPlugin::init()
{
    m_env = std::make_unique<TestEnv>();
    m_plugin = new FilePickerPlugin(m_env->messenger(), m_env->engine());
}

void TestFilePickerPlugin::cleanup()
{
    m_env.reset();
}

// The timer must be running before the wait begins, because control does not come back here until
// the pick has ended. Its ticks look for a visible dialog and hand it to `answer`, which has to
// close it.
std::optional<PickedFile> TestFilePickerPlugin::pickWith(const std::function<void(QFileDialog *)> &answer)
{
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (QFileDialog *dialog = m_plugin->openDialog(); dialog && dialog->isVisible()) {
            // Stopping comes first because `answer` may run the event loop itself, as the
            // second-call test does, and a further tick would then answer the same dialog again.
            poll.stop();
            answer(dialog);
        }
    });
    poll.start();
    return awaitTask(FilePicker::pickFile(), 20000);
}

void TestFilePickerPlugin::chosenFileGivesNameAndPath()
{
    QTemporaryDir dir;
    // The accented letters, the space and the # would be altered if the path were passed on as an
    // unescaped URL.
    const QString path = dir.filePath(QStringLiteral("r\u00e9sum\u00e9 #1.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    const std::optional<PickedFile> picked = pickWith([&](QFileDialog *dialog) {
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // As a user would: type the file's full path into the name field and press Open.
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The field is found by the object name it has in Qt's own widget dialog.
        QVERIFY(nameField);
        nameField->setText(path);
        // QFileDialog::accept() is protected, so it is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QVERIFY(picked);
    QCOMPARE(picked->name, QStringLiteral("r\u00e9sum\u00e9 #1.bin"));
    QCOMPARE(picked->path, std::optional<QString>(QFileInfo(path).absoluteFilePath()));
    QVERIFY(!picked->bytes);
}

void TestFilePickerPlugin::cancelGivesNothing()
{
    QVERIFY(!pickWith([](QFileDialog *dialog) { dialog->reject(); }));
}

void TestFilePickerPlugin::secondCallWhileOpenIsRefused()
{
    QString refusal;
    const std::optional<PickedFile> picked = pickWith([&](QFileDialog *dialog) {
        // The second pick is made while the first dialog is still open. Rejecting that dialog
        // afterwards lets the outer wait finish.
        refusal = awaitError(FilePicker::pickFile());
        dialog->reject();
    });
    QVERIFY(!picked);
    QVERIFY2(refusal.contains(QStringLiteral("already_active")), qPrintable(refusal));
}

void TestFilePickerPlugin::otherMethodsAreNotImplemented()
{
    MethodChannel channel(QStringLiteral("lumeno_kiv/file_picker"), m_env->messenger());
    const QString error = awaitError(channel.invokeMethod(QStringLiteral("saveFile")));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestFilePickerPlugin)
#include "test_file_picker_plugin.moc"
