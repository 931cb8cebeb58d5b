// The dashboard's file operations driven through its widgets: opening, editing and saving
// (byte-exact on a real drive), the picture stand-in, uploading a picked file, new folders and
// deleting; and the failures each one reports.
#include "kiv_dashboard_fixture.h"
#include "services/webdav_test_drive.h"
#include "support/fake_webdav_server.h"
#include "support/rclone_webdav_server.h"
#include "support/screenshot.h"

#include <common/adaptive_alert_dialog.h>
#include <platform/channel_names.h>
#include <screens/kiv/kiv_connect_tab.h>
#include <screens/kiv/kiv_file_editor.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace dashboard_fixture;

// Most tests work on a real rclone server and compare the bytes on disk. Those that need a certain
// error status or a count of requests connect the drive service to a FakeWebdavServer of their own
// instead; the rclone server from init() then runs unused.
class TestKivDashboardFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void editAndSaveRoundTrips_data();
    void editAndSaveRoundTrips();
    void savingWithCtrlSAndClosingWithEscape();
    void openingWithoutChangesSavesTheSameBytes_data();
    void openingWithoutChangesSavesTheSameBytes();
    void picturesAreNotFetched_data();
    void picturesAreNotFetched();
    void missingOrEmptyFileOpensEmpty();
    void undecodableContentCannotBeSaved();
    void failedSaveKeepsTheText();
    void failedDownloadOpensNoEditor();
    void handToAgentShowsTheConnectTab();
    void uploadFromAPickedPath();
    void uploadFailures_data();
    void uploadFailures();
    void newFolder();
    void deleteAsksFirst();
    void failedDeleteIsReported();
    void dialogScreenshots();

private:
    // Gives the place on disk of a file on the drive, so that a test can prepare and check files
    // without going through WebDAV.
    QString root(const QString &relative = QString()) const { return QDir(m_server->rootDir()).filePath(relative); }
    void connectRclone();
    KivFileEditor *openEditor(const QString &name);
    void fakePicker(const QVariant &answer);
    AdaptiveAlertDialog *alertNamed(const QString &title) const;

    std::unique_ptr<Dashboard> m_dash;
    std::unique_ptr<RcloneWebdavServer> m_server;
    // The methods called on the file picker channel, in order, as fakePicker() records them.
    QStringList m_pickerCalls;
};

void TestKivDashboardFiles::initTestCase()
{
    if (RcloneWebdavServer::rcloneProgram().isEmpty())
        QSKIP("rclone is not installed");
}

void TestKivDashboardFiles::init()
{
    m_dash = std::make_unique<Dashboard>();
    RcloneWebdavServer::Options options;
    // Without this rclone could answer a listing from memory and miss the files that a test has
    // just written or removed on disk.
    options.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("0s")};
    m_server = std::make_unique<RcloneWebdavServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    // One object of the class runs all the tests, so the calls recorded by the test before have to
    // be dropped.
    m_pickerCalls.clear();
}

void TestKivDashboardFiles::cleanup()
{
    // Dashboard before server, so that the page does not outlive the server it is connected to.
    m_dash.reset();
    m_server.reset();
}

void TestKivDashboardFiles::connectRclone()
{
    QVERIFY(awaitTask(WebDAVService::instance().connect(m_server->url(), m_server->user(), m_server->password(),
                                                        QStringLiteral("Shop"), QStringLiteral("7"))));
}

// Taps a row of the folder on show and waits up to 10 seconds for the editor, which appears only
// after the download. The inner lambda is there because the macro returns without a value. On a
// timeout the failure is recorded and the result is null.
KivFileEditor *TestKivDashboardFiles::openEditor(const QString &name)
{
    m_dash->tapRow(name);
    KivFileEditor *editor = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((editor = m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor"))), 10000); }();
    return editor;
}

// Answers each call on the file picker channel with the same value. The answer is captured by
// copy, since the lambda is still called after this method has returned. A null QVariant stands
// for a cancelled pick.
void TestKivDashboardFiles::fakePicker(const QVariant &answer)
{
    m_dash->env.fakeChannel(QString::fromLatin1(ChannelNames::filePicker),
                            [this, answer](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                                m_pickerCalls << call.method;
                                result->success(answer);
                            });
}

// Finds an open alert by its title. Checking isVisible() leaves out a dialog that has been closed
// but not yet deleted, so tests can also use a null result to wait for the closing.
AdaptiveAlertDialog *TestKivDashboardFiles::alertNamed(const QString &title) const
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<AdaptiveAlertDialog *>(top); dialog && dialog->isVisible() && dialog->title() == title)
            return dialog;
    return nullptr;
}

// The names hold characters with a meaning in URLs. An unescaped # would cut the path there, and
// x%20y would turn into a folder called "x y" if it were decoded once too often. The last row has
// multi-byte UTF-8 in folder, name and text.
void TestKivDashboardFiles::editAndSaveRoundTrips_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("typed"); // UTF-8
    QTest::newRow("root") << "" << "index.html" << QByteArray("<h1>Hello</h1>\n");
    QTest::newRow("space") << "blog post" << "my notes.txt" << QByteArray("a b\tc\n");
    QTest::newRow("hash") << "" << "a#b.md" << QByteArray("# title\n\n- item\n");
    QTest::newRow("percent") << "x%20y" << "100%.txt" << QByteArray("100 % sure");
    QTest::newRow("non-ASCII") << "d\xC3\xA9j\xC3\xA0" << "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"
                               << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n");
}

void TestKivDashboardFiles::editAndSaveRoundTrips()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QByteArray, typed);
    const QString relative = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    writeFile(root(relative), "old content\n");
    // A neighbour in the root, to show that the save writes to the chosen path and to no other
    // file.
    writeFile(root("other.txt"), "untouched");
    connectRclone();
    m_dash->open();
    // The tap on the folder needs its listing before the file inside it can be tapped.
    if (!folder.isEmpty()) {
        m_dash->tapRow(folder);
        m_dash->waitIdle();
    }
    KivFileEditor *editor = openEditor(name);
    QVERIFY(editor);
    QCOMPARE(editor->textArea()->toPlainText(), QStringLiteral("old content\n"));
    QCOMPARE(editor->textArea()->font().family(), QStringLiteral("Fira Code"));
    QCOMPARE(editor->textArea()->font().pointSize(), 13);
    // The button to hand a file to the agent exists for names ending in .md; for the others the
    // getter gives null.
    QCOMPARE(editor->handToAgentButton() != nullptr, name.endsWith(QLatin1String(".md")));
    editor->textArea()->setPlainText(QString::fromUtf8(typed));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The editor closes after a successful save, so the bytes can be read from disk right away and
    // without polling.
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(readFile(root(relative)), typed);
    QCOMPARE(readFile(root("other.txt")), QByteArray("untouched"));
    m_dash->waitIdle();
    // The folder on show is still the one the file was opened from.
    QCOMPARE(m_dash->page->currentPath(), folder.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + folder + QLatin1Char('/'));
}

void TestKivDashboardFiles::savingWithCtrlSAndClosingWithEscape()
{
    writeFile(root("notes.txt"), "one");
    connectRclone();
    m_dash->open();
    KivFileEditor *editor = openEditor(QStringLiteral("notes.txt"));
    editor->textArea()->setPlainText(QStringLiteral("unsaved"));
    // Escape closes the editor and drops the changed text without a question; the file on disk
    // still has its old content.
    QTest::keyClick(editor->textArea(), Qt::Key_Escape);
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(readFile(root("notes.txt")), QByteArray("one"));

    editor = openEditor(QStringLiteral("notes.txt"));
    editor->textArea()->setPlainText(QStringLiteral("two"));
    // Ctrl+S does the same as the save button: it uploads the text and then closes the editor.
    QTest::keyClick(editor->textArea(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(readFile(root("notes.txt")), QByteArray("two"));
}

// Content that a text widget does not give back unchanged. QPlainTextEdit returns \n for every
// line break, so the 6 bytes of a\r\nb\r\n would come back as 4 if they were taken from the widget
// alone. A byte-order mark is easily lost in decoding as well.
void TestKivDashboardFiles::openingWithoutChangesSavesTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("windows line breaks") << QByteArray("a\r\nb\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFhello\n");
    QTest::newRow("no final break") << QByteArray("x\ny");
    QTest::newRow("blank lines and tabs") << QByteArray("\n\n\t\n  \n");
}

void TestKivDashboardFiles::openingWithoutChangesSavesTheSameBytes()
{
    QFETCH(QByteArray, bytes);
    writeFile(root("file.txt"), bytes);
    connectRclone();
    m_dash->open();
    KivFileEditor *editor = openEditor(QStringLiteral("file.txt"));
    // Saved without a single key press; whatever differs on disk afterwards comes from loading and
    // saving.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(readFile(root("file.txt")), bytes);
}

void TestKivDashboardFiles::picturesAreNotFetched_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("logo.png") << "logo.png" << true;
    QTest::newRow("photo.jpg") << "photo.jpg" << true;
    QTest::newRow("logo.PNG") << "logo.PNG" << false;
    QTest::newRow("photo.jpeg") << "photo.jpeg" << false;
    QTest::newRow("icon.gif") << "icon.gif" << false;
}

void TestKivDashboardFiles::picturesAreNotFetched()
{
    QFETCH(QString, name);
    QFETCH(bool, placeholder);
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    // GET is answered with the same short text whatever the name, and any other request with a
    // listing of that one file. The name is percent-encoded, as the paths in a listing are URLs.
    connectTo(server, [name](const FakeWebdavServer::Request &request) {
        if (request.method == "GET")
            return FakeWebdavServer::Response{200, "GIF89a", {}, false, std::nullopt};
        return FakeWebdavServer::multistatus(multistatus(folder("/") + file("/" + QUrl::toPercentEncoding(name))));
    });
    m_dash->open();
    m_dash->tapRow(name);
    if (placeholder) {
        ScrimDialog *shown = nullptr;
        QTRY_VERIFY((shown = m_dash->dialogNamed(QStringLiteral("picturePlaceholder"))));
        // Gives an editor opened by mistake the time to appear, so that its absence means
        // something.
        QTest::qWait(200);
        QVERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
        // A tap outside closes it.
        QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!m_dash->dialogNamed(QStringLiteral("picturePlaceholder")));
    } else {
        QTRY_VERIFY(m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    }
    // The requests are counted at the server, which also shows a download whose result was thrown
    // away. A picture must cause no GET at all, another file exactly one.
    qsizetype gets = 0;
    for (const FakeWebdavServer::Request &request : server.requests())
        gets += request.method == "GET";
    QCOMPARE(gets, placeholder ? 0 : 1);
}

void TestKivDashboardFiles::missingOrEmptyFileOpensEmpty()
{
    writeFile(root("empty.txt"), "");
    writeFile(root("gone.txt"), "soon gone");
    connectRclone();
    m_dash->open();
    KivFileEditor *editor = openEditor(QStringLiteral("empty.txt"));
    // An empty file is a valid text, so it can be edited and saved, unlike the undecodable content
    // in the test after this one.
    QCOMPARE(editor->text(), QString());
    QVERIFY(editor->saveButton()->isEnabled());
    editor->reject();
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));

    // The file disappears after the listing, so its row is still there to be tapped. The download
    // then finds nothing, and the editor opens empty without reporting a failure.
    QFile::remove(root("gone.txt"));
    editor = openEditor(QStringLiteral("gone.txt"));
    QCOMPARE(editor->text(), QString());
}

void TestKivDashboardFiles::undecodableContentCannotBeSaved()
{
    // The length is given because the data holds a zero byte: without it QByteArray would stop
    // there and keep 10 of the 12 bytes.
    const QByteArray binary("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    writeFile(root("image.bin"), binary);
    connectRclone();
    m_dash->open();
    KivFileEditor *editor = openEditor(QStringLiteral("image.bin"));
    QCOMPARE(editor->textArea()->toPlainText(), QStringLiteral("// Binary or unreadable content"));
    QVERIFY(!editor->saveButton()->isEnabled());
    // The shortcut must respect the disabled button too. The wait after it leaves time for a wrong
    // upload or a closing editor to show.
    QTest::keyClick(editor->textArea(), Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(300);
    QVERIFY(m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(readFile(root("image.bin")), binary);
}

void TestKivDashboardFiles::failedSaveKeepsTheText()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    // The file downloads normally and only its upload is refused, with 507, the WebDAV status for
    // insufficient storage.
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        if (request.method == "GET")
            return FakeWebdavServer::Response{200, "draft", {}, false, std::nullopt};
        if (request.method == "PUT")
            return FakeWebdavServer::Response{507, {}, {}, false, std::nullopt, false, 500};
        return FakeWebdavServer::multistatus(multistatus(folder("/") + file("/post.md")));
    });
    m_dash->open();
    KivFileEditor *editor = openEditor(QStringLiteral("post.md"));
    editor->textArea()->setPlainText(QStringLiteral("my long edit"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The saving state begins within the click and is checked before the server's answer has been
    // handled.
    QVERIFY(editor->isSaving());
    QVERIFY(!editor->cancelButton()->isEnabled());
    // Escape is Cancel, which waits while the save runs.
    QTest::keyClick(editor->textArea(), Qt::Key_Escape);
    QVERIFY(m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    // Once the refusal is in, the editor has to be as it was before the click: open, with the
    // typed text and both buttons enabled, so that the user can try again or copy the text.
    QTRY_VERIFY(!editor->isSaving());
    QVERIFY(m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(editor->textArea()->toPlainText(), QStringLiteral("my long edit"));
    QVERIFY(editor->saveButton()->isEnabled());
    QVERIFY(editor->cancelButton()->isEnabled());
    // The message is looked up on the editor, which covers the page; the other failures in these
    // tests are looked up on the navigator.
    QCOMPARE(m_dash->snackText(editor), QStringLiteral("Upload failed (507)."));
}

void TestKivDashboardFiles::failedDownloadOpensNoEditor()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    // The listing works and the download fails with 500, so the row can be tapped but there is no
    // text to edit.
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        if (request.method == "GET")
            return FakeWebdavServer::Response{500, {}, {}, false, std::nullopt};
        return FakeWebdavServer::multistatus(multistatus(folder("/") + file("/a.txt")));
    });
    m_dash->open();
    m_dash->tapRow(QStringLiteral("a.txt"));
    QTRY_COMPARE(m_dash->snackText(), QStringLiteral("Download failed (500)."));
    // By the time the message shows, the progress dialog has to be closed; otherwise it would go
    // on blocking the page.
    QVERIFY(!m_dash->dialogNamed(QStringLiteral("progressDialog")));
    QVERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
}

void TestKivDashboardFiles::handToAgentShowsTheConnectTab()
{
    writeFile(root("README.md"), "# Read me\n");
    // The two names differ in case only, so this test needs a file system that tells them apart;
    // elsewhere the second write would replace the first file.
    writeFile(root("README.MD"), "# upper\n");
    connectRclone();
    m_dash->open();
    KivFileEditor *upper = openEditor(QStringLiteral("README.MD"));
    // The ending is compared with its case: README.MD is opened as text but gets no button.
    QVERIFY(!upper->handToAgentButton());
    upper->reject();
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));

    KivFileEditor *editor = openEditor(QStringLiteral("README.md"));
    QVERIFY(editor->handToAgentButton());
    editor->textArea()->setPlainText(QStringLiteral("changed but not saved"));
    // Handing over closes the editor without saving and switches to tab 1, the connect tab. The
    // changed text is dropped, as the last check shows on disk.
    QTest::mouseClick(editor->handToAgentButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QCOMPARE(m_dash->page->currentTab(), 1);
    // The real connect tab is what shows, and the add button is gone with the drive tab.
    auto *connectTab = m_dash->page->findChild<KivConnectTab *>();
    QVERIFY(connectTab);
    QTRY_VERIFY(connectTab->isVisible());
    QVERIFY(!m_dash->tab()->isVisible());
    QVERIFY(!m_dash->page->addButton()->isVisible());
    QCOMPARE(readFile(root("README.md")), QByteArray("# Read me\n"));
}

void TestKivDashboardFiles::uploadFromAPickedPath()
{
    QTemporaryDir local;
    // i * 7 cut to one byte runs through all 256 values before it repeats, for example 259 becomes
    // 3 at i = 37. The file thus holds zero bytes and line breaks, which a transfer as text would
    // damage.
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    const QString path = local.filePath(QStringLiteral("pick me.bin"));
    writeFile(path, bytes);
    // The picker gives a display name next to the path, and the two differ on purpose: the upload
    // has to take its name from here and not from "pick me.bin". The space, the # and the
    // non-ASCII letter test the escaping.
    fakePicker(QVariantMap{{QStringLiteral("name"), QStringLiteral("up load #1 \u00fc.bin")},
                           {QStringLiteral("path"), path}});
    QDir().mkpath(root("assets"));
    connectRclone();
    m_dash->open();
    // The upload goes to the folder on show, so the test enters assets first.
    m_dash->tapRow(QStringLiteral("assets"));
    m_dash->waitIdle();

    QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = m_dash->addSheet()));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivUploadFile")), Qt::LeftButton);
    // Polled, since the file may appear on disk before all of its 300000 bytes are there.
    QTRY_COMPARE(readFile(root(QStringLiteral("assets/up load #1 \u00fc.bin"))), bytes);
    QCOMPARE(m_pickerCalls, QStringList{"pickFile"});
    // The new row comes without a click on refresh: a successful upload lists the folder again.
    QTRY_COMPARE(m_dash->rows(), QStringList{QStringLiteral("up load #1 \u00fc.bin")});
    QVERIFY(m_dash->snackText().isEmpty());
}

// What the picker answers, the folder to upload to and the message expected; an empty message
// means that nothing is shown. The content may come as bytes instead of a path, and a pick with
// neither is an error.
void TestKivDashboardFiles::uploadFailures_data()
{
    QTest::addColumn<QVariant>("picked");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("snack");
    QTest::newRow("cancelled") << QVariant() << "" << "";
    QTest::newRow("neither bytes nor path") << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("x.txt")}})
                                            << "" << "Upload error: Exception: Could not read the selected file.";
    QTest::newRow("read-only documentation")
        << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral("x.txt")},
                                {QStringLiteral("bytes"), QByteArray("x")}})
        << "lumeno" << "Upload error: The /lumeno folder is the read-only platform documentation.";
    QTest::newRow("dot name") << QVariant(QVariantMap{{QStringLiteral("name"), QStringLiteral(".env")},
                                                      {QStringLiteral("bytes"), QByteArray("x")}})
                              << "" << "Upload error: Names starting with a dot are reserved.";
}

void TestKivDashboardFiles::uploadFailures()
{
    QFETCH(QVariant, picked);
    QFETCH(QString, folder);
    QFETCH(QString, snack);
    fakePicker(picked);
    // Made for each row of the data, although only one enters it: the platform documentation
    // folder is read-only on the drive, whatever the rights on disk are.
    QDir().mkpath(root("lumeno"));
    writeFile(root("keep.txt"), "k");
    connectRclone();
    m_dash->open();
    if (!folder.isEmpty()) {
        m_dash->tapRow(folder);
        m_dash->waitIdle();
    }
    // Compared at the end, as a refused upload must leave the list as it was.
    const QStringList before = m_dash->rows();
    QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = m_dash->addSheet()));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivUploadFile")), Qt::LeftButton);
    // Waits until the picker has been asked. Without this the checks for a cancelled pick would
    // pass before anything had happened.
    QTRY_COMPARE(m_pickerCalls.size(), 1);
    if (snack.isEmpty()) {
        // A cancelled pick has no event to wait for, so a short time has to pass before the
        // missing message counts.
        QTest::qWait(300);
        QVERIFY(m_dash->snackText().isEmpty());
    } else {
        QTRY_COMPARE(m_dash->snackText(), snack);
    }
    QVERIFY(!m_dash->page->isLoading());
    QCOMPARE(m_dash->rows(), before);
    QVERIFY(!QFile::exists(root(folder + QStringLiteral("/x.txt"))));
}

void TestKivDashboardFiles::newFolder()
{
    QDir().mkpath(root("site"));
    connectRclone();
    m_dash->open();
    m_dash->tapRow(QStringLiteral("site"));
    m_dash->waitIdle();

    // Goes through the add button and the sheet to the New Folder dialog. It gives null when
    // either does not appear; the inner lambdas keep the macros' bare return away from the pointer
    // result.
    auto openDialog = [this]() -> AdaptiveAlertDialog * {
        QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
        BottomSheet *sheet = nullptr;
        [&] { QTRY_VERIFY((sheet = m_dash->addSheet())); }();
        if (!sheet)
            return nullptr;
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("kivNewFolder")), Qt::LeftButton);
        AdaptiveAlertDialog *dialog = nullptr;
        [&] { QTRY_VERIFY((dialog = alertNamed(QStringLiteral("New Folder")))); }();
        return dialog;
    };

    // Cancel creates nothing.
    AdaptiveAlertDialog *dialog = openDialog();
    QVERIFY(dialog);
    // The first action is Cancel, the second one creates the folder.
    QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
    QTRY_VERIFY(!alertNamed(QStringLiteral("New Folder")));

    dialog = openDialog();
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("folderName"));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->placeholderText(), QStringLiteral("Enter folder name"));
    // A name of spaces alone is not accepted: Return leaves the dialog open, so the same field can
    // be used again.
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(200);
    QVERIFY(alertNamed(QStringLiteral("New Folder")));
    field->clear();
    // Spaces around the name are cut: "  docs " becomes the folder docs inside site, the folder on
    // show.
    QTest::keyClicks(field, QStringLiteral("  docs "));
    QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
    QTRY_VERIFY(!alertNamed(QStringLiteral("New Folder")));
    QTRY_VERIFY(QFileInfo(root("site/docs")).isDir());
    QTRY_COMPARE(m_dash->rows(), QStringList{"docs"});

    // Refused by the drive client: its message, in red.
    m_dash->tapRow(QStringLiteral("docs"));
    m_dash->waitIdle();
    dialog = openDialog();
    // The dialog takes this name and closes; the refusal comes afterwards from the drive client
    // and shows as a message on the page.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("folderName")), QStringLiteral(".git"));
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("folderName")), Qt::Key_Return);
    QTRY_COMPARE(m_dash->snackText(), QStringLiteral("Names starting with a dot are reserved."));
    QCOMPARE(SnackBar::shownOn(m_dash->navigator)->background(), std::optional<QColor>(QColor(0xFFDC2626)));
    QVERIFY(!QFileInfo::exists(root("site/docs/.git")));
}

void TestKivDashboardFiles::deleteAsksFirst()
{
    writeFile(root("old.txt"), "o");
    writeFile(root("lumeno/guide.md"), "g");
    connectRclone();
    m_dash->open();

    // Three rounds on the same file: Escape, Cancel and Delete. Only the third may remove it, so
    // the first two check that it is still on disk.
    m_dash->chooseFromRowMenu(QStringLiteral("old.txt"), QStringLiteral("delete"));
    AdaptiveAlertDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = alertNamed(QStringLiteral("Delete Item"))));
    QCOMPARE(dialog->message(), QStringLiteral("Are you sure you want to delete old.txt?"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!alertNamed(QStringLiteral("Delete Item")));
    // A deletion started by mistake would reach the disk a little later, hence the pause before
    // looking.
    QTest::qWait(200);
    QVERIFY(QFile::exists(root("old.txt")));

    m_dash->chooseFromRowMenu(QStringLiteral("old.txt"), QStringLiteral("delete"));
    QTRY_VERIFY((dialog = alertNamed(QStringLiteral("Delete Item"))));
    QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton); // Cancel
    QTRY_VERIFY(!alertNamed(QStringLiteral("Delete Item")));
    QVERIFY(QFile::exists(root("old.txt")));

    m_dash->chooseFromRowMenu(QStringLiteral("old.txt"), QStringLiteral("delete"));
    QTRY_VERIFY((dialog = alertNamed(QStringLiteral("Delete Item"))));
    QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton); // Delete
    QTRY_VERIFY(!QFile::exists(root("old.txt")));
    // The list is loaded again after the deletion and keeps the folder alone.
    QTRY_COMPARE(m_dash->rows(), QStringList{"lumeno"});

    // Read-only files open, with no menu to delete them.
    m_dash->tapRow(QStringLiteral("lumeno"));
    m_dash->waitIdle();
    // guide.md is the only entry of lumeno, so it is row 0.
    const QModelIndex guide = m_dash->model()->index(0);
    QVERIFY(guide.data(KivDriveListModel::ReadOnlyRole).toBool());
    QVERIFY(!KivDriveRowDelegate::hasMenu(guide));
    // Clicks where the menu button of an ordinary row would be. In a read-only row that spot
    // belongs to the row itself, so the click opens the file.
    QTest::mouseClick(m_dash->list()->viewport(), Qt::LeftButton, {},
                      KivDriveRowDelegate::menuButtonRect(m_dash->rowRect(QStringLiteral("guide.md"))).center());
    QTRY_VERIFY(m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));
    QVERIFY(!m_dash->page->findChild<QMenu *>(QStringLiteral("rowMenu")));
}

void TestKivDashboardFiles::failedDeleteIsReported()
{
    using namespace WebdavTestDrive;
    FakeWebdavServer server;
    connectTo(server, [](const FakeWebdavServer::Request &request) {
        // 423 is the WebDAV status for a locked resource. Listings still work, so the row would be
        // shown again after a reload as well.
        if (request.method == "DELETE")
            return FakeWebdavServer::Response{423, {}, {}, false, std::nullopt};
        return FakeWebdavServer::multistatus(multistatus(folder("/") + file("/locked.txt")));
    });
    m_dash->open();
    m_dash->chooseFromRowMenu(QStringLiteral("locked.txt"), QStringLiteral("delete"));
    AdaptiveAlertDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = alertNamed(QStringLiteral("Delete Item"))));
    QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
    QTRY_COMPARE(m_dash->snackText(), QStringLiteral("Delete failed (423)."));
    // The row goes away only when the server has confirmed the deletion.
    QCOMPARE(m_dash->rows(), QStringList{"locked.txt"});
}

void TestKivDashboardFiles::dialogScreenshots()
{
    for (const bool dark : {false, true}) {
        // The first round leaves logo.png behind. Removing it gives both rounds the same list
        // behind the editor and the menu.
        QFile::remove(root("logo.png"));
        writeFile(root("README.md"), "# Shop\n\nWelcome to **our shop**.\n\n- Fresh bread\n- Coffee & cake\n");
        LumenoTheme::apply(dark ? LumenoTheme::dark() : LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF)));
        connectRclone();
        m_dash->open();
        KivFileEditor *editor = openEditor(QStringLiteral("README.md"));
        QTest::qWait(100);
        // The editor covers the window with a dimmed picture of it.
        QVERIFY(saveScreenshot(editor, QStringLiteral("kiv_file_editor_")
                                           + (dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        // Closes the editor as Cancel does, so README.md keeps its content for the second round.
        editor->reject();
        QTRY_VERIFY(!m_dash->dialogNamed<KivFileEditor>(QStringLiteral("fileEditor")));

        // The button in a row is painted by the delegate and is no widget, so its rectangle is
        // worked out from that of the row and the click goes to the viewport.
        QTest::mouseClick(m_dash->list()->viewport(), Qt::LeftButton, {},
                          KivDriveRowDelegate::menuButtonRect(m_dash->rowRect(QStringLiteral("README.md"))).center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = m_dash->page->findChild<QMenu *>(QStringLiteral("rowMenu"))) && menu->isVisible());
        QVERIFY(saveScreenshot(menu, QStringLiteral("kiv_row_menu_") + (dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        menu->close();

        writeFile(root("logo.png"), "png");
        QTest::mouseClick(m_dash->page->refreshButton(), Qt::LeftButton);
        m_dash->waitIdle();
        m_dash->tapRow(QStringLiteral("logo.png"));
        ScrimDialog *placeholder = nullptr;
        QTRY_VERIFY((placeholder = m_dash->dialogNamed(QStringLiteral("picturePlaceholder"))));
        QTest::qWait(100);
        QVERIFY(saveScreenshot(placeholder, QStringLiteral("kiv_picture_placeholder_") + (dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        QTest::keyClick(placeholder, Qt::Key_Escape);
        QTRY_VERIFY(!m_dash->dialogNamed(QStringLiteral("picturePlaceholder")));

        QTest::mouseClick(m_dash->page->addButton(), Qt::LeftButton);
        BottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = m_dash->addSheet()));
        QTest::qWait(300); // the sheet has risen
        QVERIFY(saveScreenshot(m_dash->window.get(), QStringLiteral("kiv_add_sheet_") + (dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!m_dash->addSheet());
    }
    // Puts the light theme back after the dark round, since the theme outlasts the dashboard of
    // this test.
    LumenoTheme::apply(LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF)));
}

QTEST_MAIN(TestKivDashboardFiles)
#include "test_kiv_dashboard_files.moc"
