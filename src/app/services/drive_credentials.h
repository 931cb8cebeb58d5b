#pragma once
#include <QString>

// The credentials of one site's drive, as the drive access hands them to the disk mount.
struct DriveCredentials {
    QString pageId;   // the site's id
    QString url;      // the drive's WebDAV base URL, as the backend gives it
    QString username; // the WebDAV user name; names the site's folder in the mounted disk
    QString token;    // the WebDAV token
};
