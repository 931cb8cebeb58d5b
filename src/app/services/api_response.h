#pragma once

#include <QList>
#include <QString>
#include <utility>

// Ordered text-to-text pairs: form fields and request headers, sent in the order given.
using TextPairs = QList<std::pair<QString, QString>>;

// A backend response, whatever its status.
struct ApiResponse {
    int statusCode = 0;
    TextPairs headers; // as received
    QString body;      // decoded as UTF-8

    // The first header of that name, compared without regard to case.
    QString header(const QString &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QString();
    }
};
