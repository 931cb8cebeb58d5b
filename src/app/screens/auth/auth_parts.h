#pragma once
#include "app_export.h"

#include <QColor>
#include <QFrame>
#include <QMargins>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

// The product logo, drawn in white at a given height; optionally inside a faint circle with a
// glow in the theme's primary colour (the welcome card).
class KIV_APP_EXPORT LogoMark : public QWidget {
    Q_OBJECT
public:
    LogoMark(int logoHeight, bool withGlow, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_logoHeight;
    bool m_withGlow;
    QPixmap m_white;
};

// The small line icons of the sign-in fields and provider buttons.
class KIV_APP_EXPORT AuthIcon : public QWidget {
    Q_OBJECT
public:
    enum class Kind { person, lock, mail, signIn };
    AuthIcon(Kind kind, const QColor &color, int size, QWidget *parent = nullptr);

    // The same icon as a picture, for buttons with an icon beside their label.
    static QPixmap pixmap(Kind kind, const QColor &color, int size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QColor m_color;
};

class ProgressMark;

// A filled button that shows a white spinner in place of its label while busy.
class KIV_APP_EXPORT BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString &label, const QColor &spinnerColor, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const;
    ProgressMark *spinner() const { return m_spinner; }

private:
    QString m_label;
    ProgressMark *m_spinner;
};

namespace AuthFields {
// Prepares `field` as a password field: typed text behind "•" marks, no text help.
KIV_APP_EXPORT void makePasswordField(QLineEdit *field);
// The sign-in screen's row: a white box with an icon and the borderless field.
KIV_APP_EXPORT QFrame *whiteRow(QLineEdit *field, const QString &hint, AuthIcon::Kind icon, bool isPassword = false);
// The sign-up screen's row: a dark fill, a tinted cell with a white icon, white text.
KIV_APP_EXPORT QFrame *darkRow(QLineEdit *field, const QString &hint, AuthIcon::Kind icon, bool isPassword = false);
// A centred, wrapping plain-text label of an "authRole".
KIV_APP_EXPORT QLabel *label(const QString &text, const char *role);
// The white close button of a screen's top bar: it closes `screen`.
KIV_APP_EXPORT QToolButton *closeButton(QWidget *screen);
// A scroll area that shows the screen's ground through it, holding `content`.
KIV_APP_EXPORT QScrollArea *clearScrollArea(QWidget *content);
// `card` centred in a column that grows with the window, the card at most `maximumWidth` wide.
KIV_APP_EXPORT QWidget *centred(QWidget *card, int maximumWidth, QMargins margins);
}
