/*
 * Each data row installs a theme, builds one host widget, and shows two snack bars and then three
 * dialogs over it. Every one of them is grabbed and written as a PNG, and most grabs are also
 * sampled for colour. The expected colours come from the same ThemeData value that was applied,
 * except for the error bar's red and white, which are fixed. Samples are compared with a tolerance
 * and text is checked by counting matching pixels, so the checks do not depend on exact glyph
 * shapes.
 */
#include <common/adaptive_alert_dialog.h>
#include <common/adaptive_dialog.h>
#include <common/app_snack.h>
#include <common/global_keys.h>
#include <common/snack_bar.h>
#include <localization/localization.h>
#include <theme/lumeno_theme.h>
#include <support/screenshot.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

// Renders a snack bar and the alert dialogs offscreen in both themes, keeps the pictures for a
// human eye ($KIV_SCREENSHOT_DIR), and checks the colours that carry meaning.
class TestSnackAndDialogLook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rendersInTheme_data();
    void rendersInTheme();
};

namespace {

// QVERIFY returns from the function it stands in, so a failed write marks the test as failed and
// leaves only this helper, while the caller goes on to its own checks.
void save(const QPixmap &picture, const QString &name)
{
    const QString path = QDir(screenshotDir()).filePath(name + QStringLiteral(".png"));
    QVERIFY(picture.save(path));
    qInfo().noquote() << "screenshot:" << path;
}

// Compares channel by channel with an inclusive limit and ignores alpha. With the default of 12, a
// red of 220 matches 232 but not 233.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Smoothed text blends into its background at the edges, hence the wider default: with 40, a pixel
// counts as white while each channel is at least 215.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return count;
}

// The widget has no parent and is not yet shown, so the caller owns it. The labels become its
// children through the layout, which is installed on it before they are added.
std::unique_ptr<QWidget> makeScreen()
{
    auto screen = std::make_unique<QWidget>();
    screen->setProperty("screen", true);
    // Asks the style to paint this widget's background, so that a themed background can show
    // behind the labels.
    screen->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto *title = new QLabel(QStringLiteral("demo.lumeno.site"));
    title->setProperty("role", QStringLiteral("title"));
    layout->addWidget(title);
    auto *caption = new QLabel(QStringLiteral("Site root · 12 items"));
    caption->setProperty("role", QStringLiteral("caption"));
    layout->addWidget(caption);
    layout->addStretch();
    screen->resize(720, 420);
    return screen;
}

} // namespace

// The row tag ends up in the file names, for example snack-plain-dark-ja.png, so tags must stay
// unique or one row overwrites the pictures of another.
void TestSnackAndDialogLook::rendersInTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("language");
    QTest::newRow("light") << false << "en";
    QTest::newRow("dark") << true << "en";
    QTest::newRow("dark-ja") << true << "ja";
}

void TestSnackAndDialogLook::rendersInTheme()
{
    QFETCH(bool, dark);
    QFETCH(QString, language);
    const ThemeData theme = dark ? LumenoTheme::dark() : LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF));
    // Applied before this row creates any widget; the same value is kept to supply the expected
    // colours below.
    LumenoTheme::apply(theme);
    const S s{QLocale(language)};
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    auto screen = makeScreen();
    screen->show();
    GlobalKeys::scaffoldMessengerKey() = screen.get();

    // A plain snack bar in the theme's colours.
    SnackBar *plain = showAppSnack(screen.get(), s.get(QStringLiteral("kivLocalPathCopied")));
    // The bar is already requested at this point, so the wait for the window covers host and bar
    // together before the grab.
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    QImage picture = screen->grab().toImage();
    save(QPixmap::fromImage(picture), QStringLiteral("snack-plain-") + tag);
    // Samples 6 pixels in from the left edge at half height, clear of the corners: a bar 48 high
    // is read at (6, 24) from its top left. The geometry is relative to the bar's parent, so it
    // fits the grab while the bar is a direct child of the host and the pixel ratio is 1.
    const QPoint plainInside = plain->geometry().topLeft() + QPoint(6, plain->height() / 2);
    QVERIFY(near(picture.pixelColor(plainInside), theme.colors.inverseSurface));
    // More than 30 pixels in the text colour show that the text was drawn, whatever the font or
    // language.
    QVERIFY(pixelsNear(picture.copy(plain->geometry()), theme.colors.onInverseSurface) > 30);

    // An error snack bar on the screens' red, replacing the first.
    SnackBar *error = showAppSnack(screen.get(),
                                   s.get(QStringLiteral("kivReadDriveFailed"))
                                       .replace(QStringLiteral("{error}"),
                                                QStringLiteral("The Cloud Drive token is no longer valid.")),
                                   QColor(0xFFDC2626), std::nullopt, true);
    // grab() renders the widget itself, so the second picture needs no new wait for the window.
    // The pointer to the first bar is not used again after the replacing call.
    picture = screen->grab().toImage();
    save(QPixmap::fromImage(picture), QStringLiteral("snack-error-") + tag);
    QVERIFY(near(picture.pixelColor(error->geometry().topLeft() + QPoint(6, error->height() / 2)), QColor(0xFFDC2626)));
    // White is expected in both themes here, not the theme's onInverseSurface.
    QVERIFY(pixelsNear(picture.copy(error->geometry()), Qt::white) > 30);

    // The delete confirmation: the destructive default action in red, in bold.
    auto *confirm = new AdaptiveAlertDialog(s.get(QStringLiteral("kivDeleteItem")), screen.get());
    confirm->setMessage(s.get(QStringLiteral("kivDeleteConfirm")).replace(QStringLiteral("{name}"), QStringLiteral("index.html")));
    confirm->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivCancel")), [confirm] { confirm->reject(); }));
    // The button is kept for the geometry and font checks below. The last flag is passed only
    // here; the Generate and Create actions pass just the one before it.
    QPushButton *remove = confirm->addAction(
        adaptiveDialogAction(s.get(QStringLiteral("kivDelete")), [confirm] { confirm->accept(); }, true, true));
    // show() returns at once, unlike exec(), so the test can go on to grab the dialog and close it
    // itself.
    confirm->show();
    QVERIFY(QTest::qWaitForWindowExposed(confirm));
    const QImage dialogPicture = confirm->grab().toImage();
    save(QPixmap::fromImage(dialogPicture), QStringLiteral("dialog-delete-") + tag);
    QVERIFY(near(dialogPicture.pixelColor(4, 4), theme.cardColor));
    QVERIFY(pixelsNear(dialogPicture.copy(remove->geometry()), theme.colors.destructive) > 20);
    // font() is what was requested and fontInfo() what was matched on this system; bold in either
    // one is enough.
    QVERIFY(remove->font().bold() || remove->fontInfo().bold());
    confirm->reject();

    // A confirmation with a long text that wraps.
    auto *token = new AdaptiveAlertDialog(s.get(QStringLiteral("kivGenerateTokenTitle")), screen.get());
    token->setMessage(s.get(QStringLiteral("kivGenerateTokenBody")));
    token->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivCancel")), [token] { token->reject(); }));
    token->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivGenerate")), [token] { token->accept(); }, true));
    token->show();
    QVERIFY(QTest::qWaitForWindowExposed(token));
    save(token->grab(), QStringLiteral("dialog-token-") + tag);
    // Allows one pixel of rounding: with a hint of 200, a height of 199 passes and 198 fails.
    QVERIFY(token->height() > token->sizeHint().height() - 2); // nothing of the text cut off
    token->reject();

    // The new-folder dialog with its text field.
    auto *newFolder = new AdaptiveAlertDialog(s.get(QStringLiteral("kivNewFolder")), screen.get());
    auto *field = new QLineEdit();
    field->setPlaceholderText(s.get(QStringLiteral("kivFolderNameHint")));
    newFolder->addContent(adaptiveDialogContent(field));
    newFolder->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivCancel")), [newFolder] { newFolder->reject(); }));
    newFolder->addAction(adaptiveDialogAction(s.get(QStringLiteral("kivCreate")), [newFolder] { newFolder->accept(); }, true));
    newFolder->show();
    QVERIFY(QTest::qWaitForWindowExposed(newFolder));
    // Kept for viewing only; no pixels of this dialog are checked.
    save(newFolder->grab(), QStringLiteral("dialog-new-folder-") + tag);
    newFolder->reject();
}

QTEST_MAIN(TestSnackAndDialogLook)
#include "test_snack_and_dialog_look.moc"
