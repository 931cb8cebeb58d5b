/*
 * Fills a folder with a small static site, stores one user's hashed credentials next to it, and
 * puts a WebDAV server in front of the folder. The order in start() matters: site files and
 * credentials go to disk first, and the server is created only once both are there, since its
 * options point at them. Later credential changes touch only the htpasswd file and leave the
 * server object alone. The page, style sheet and script refer to one another by file name and
 * element id, so they have to be changed together.
 */
#include "sandbox/sandbox_drive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

namespace {

// The bytes go to a temporary file that takes the final name only in commit(). A failed open or a
// short write stops the chain before that, so `path` never holds partial content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The title is escaped once and used in both <title> and <h1>, so "A & B" becomes "A &amp; B" and
// cannot break the markup. The relative links need style.css, logo.png and app.js in the same
// folder as the page.
QByteArray indexPage(const QString &title)
{
    const QByteArray name = title.toHtmlEscaped().toUtf8();
    return "<!doctype html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "  <meta charset=\"utf-8\">\n"
           "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "  <title>" + name + "</title>\n"
           "  <link rel=\"stylesheet\" href=\"style.css\">\n"
           "</head>\n"
           "<body>\n"
           "  <header><img src=\"logo.png\" alt=\"\" width=\"48\" height=\"48\"><h1>" + name + "</h1></header>\n"
           "  <main>\n"
           "    <p>Welcome! This page lives in the sandbox drive: edit it in the app and reload.</p>\n"
           "    <button id=\"hello\">Say hello</button>\n"
           "  </main>\n"
           "  <script src=\"app.js\"></script>\n"
           "</body>\n"
           "</html>\n";
}

const QByteArray kStyleSheet = "body { font-family: system-ui, sans-serif; margin: 0; color: #1c1c22; }\n"
                               "header { display: flex; gap: 12px; align-items: center; padding: 16px 24px; "
                               "background: #f1f0ff; }\n"
                               "main { padding: 24px; }\n"
                               "button { padding: 8px 16px; border-radius: 8px; border: 0; background: #5b4cf0; "
                               "color: white; }\n";

// Looks up the id "hello" as soon as it runs, which works because indexPage() places the script
// tag after the button.
const QByteArray kScript = "document.getElementById('hello').addEventListener('click', () => {\n"
                           "  alert('Hello from the sandbox drive!');\n"
                           "});\n";

QByteArray readme(const QString &title)
{
    return "# " + title.toUtf8() + "\n\n"
           "A small demo site in the Lumeno Kiv sandbox.\n\n"
           "- `index.html` is the home page\n"
           "- `style.css` and `app.js` are its style sheet and script\n"
           "- `lumeno/` holds the platform documentation (read-only)\n";
}

const QByteArray kPlatformGuide = "# Lumeno platform guide\n\n"
                                  "This folder is the platform's documentation: it can be read, never changed.\n\n"
                                  "1. Only static files: HTML, CSS, JS, JSON, images and fonts.\n"
                                  "2. No hardcoded text: copy lives in langs/*.lng as %_NAME% constants.\n"
                                  "3. No keys in the code: the Lumeno SDK authenticates from the domain.\n";

bool writeLogo(const QString &path)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so without this fill the corners outside the rounded
    // square would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5b, 0x4c, 0xf0));
    painter.drawRoundedRect(QRectF(4, 4, 88, 88), 20, 20);
    painter.setBrush(Qt::white);
    // Centred on the 96-pixel canvas: 28 + 40 / 2 = 48 on both axes.
    painter.drawEllipse(QRectF(28, 28, 40, 40));
    // Painting has to be finished before the image is saved, while the painter is still in scope.
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

// Stops at the first file that fails and returns false, leaving the files already written in
// place.
bool writeDemoSite(const QString &folder, const QString &siteTitle)
{
    const QDir dir(folder);
    // Creates `folder` itself and any missing parents on the way, so the writes below need no
    // further setup.
    if (!dir.mkpath(QStringLiteral("lumeno")))
        return false;
    const QString guide = dir.filePath(QStringLiteral("lumeno/README.md"));
    const bool written = writeFile(dir.filePath(QStringLiteral("index.html")), indexPage(siteTitle))
                         && writeFile(dir.filePath(QStringLiteral("style.css")), kStyleSheet)
                         && writeFile(dir.filePath(QStringLiteral("app.js")), kScript)
                         && writeFile(dir.filePath(QStringLiteral("README.md")), readme(siteTitle))
                         && writeLogo(dir.filePath(QStringLiteral("logo.png"))) && writeFile(guide, kPlatformGuide);
    // The app keeps its hands off /lumeno by itself; the file's mode says the same to others.
    return written && QFile::setPermissions(guide, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

// m_htpasswd is built from m_folder, not from the moved-from parameter, which relies on m_folder
// being declared first. The suffix is appended to the path as text: "data/a" gives
// "data/a.htpasswd", outside the served root, whereas a trailing slash would put the file inside
// it.
SandboxDrive::SandboxDrive(QString folder, QString siteTitle)
    : m_folder(std::move(folder)), m_siteTitle(std::move(siteTitle)), m_htpasswd(m_folder + QStringLiteral(".htpasswd"))
{
}

// `error` must not be null: it is written without a check on either failure.
bool SandboxDrive::start(const QString &user, const QString &token, QString *error)
{
    if (!writeDemoSite(m_folder, m_siteTitle) || !setCredentials(user, token)) {
        *error = QStringLiteral("Cannot write the demo site into ") + m_folder;
        return false;
    }
    RcloneWebdavServer::Options options;
    options.root = m_folder;
    options.htpasswdFile = m_htpasswd;
    m_server = std::make_unique<RcloneWebdavServer>(options);
    if (!m_server->start()) {
        *error = m_server->errorText();
        // Dropping the server makes url() return an empty string again after a failed start; its
        // error text has to be copied before this.
        m_server.reset();
        return false;
    }
    return true;
}

// Works with or without a running server, since it only rewrites the file. The line has the form
// user:{SHA}hash, where the hash is the 20-byte SHA-1 digest as 28 base64 characters. A colon ends
// the user name, so `user` must not contain one.
bool SandboxDrive::setCredentials(const QString &user, const QString &token)
{
    // Only the token's hash is written; the file is replaced whole, so rclone never reads half of it.
    const QByteArray hash = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha1).toBase64();
    QSaveFile file(m_htpasswd);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set while the data is still in the temporary file, before the hash is written, so the file
    // appears under its final name already limited to its owner.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(user.toUtf8() + ":{SHA}" + hash + "\n");
    // Also returns false if the write above failed, which is why that result is not tested
    // separately; the previous credentials file then stays as it was.
    return file.commit();
}
