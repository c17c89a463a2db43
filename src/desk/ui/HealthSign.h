#pragma once
#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

class HealthMonitor;
class QPainter;

// The title bar's sign that the desk cannot hear, call or record: nothing
// while all is well; otherwise a warning triangle, with the number of
// problems beside it when there is more than one. The tooltip and the
// accessible description list them all; the accessible name is the most
// important one, so a screen reader says what is wrong, not "warning".
// A click (or Space on it) emits clicked(), for the console to open its log.
class HealthSign : public QAbstractButton {
    Q_OBJECT
public:
    explicit HealthSign(QWidget* parent = nullptr);

    // Shows the monitor's problems from now on.
    void follow(const HealthMonitor* monitor);
    const QStringList& problems() const { return problems_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    // The shown texts, most important first; empty when all is well.
    void setProblems(const QStringList& texts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString countText() const;
    QFont countFont() const;

    QStringList problems_;
};

// Paints the warning triangle into rect (kept square, centred).
void paintWarningGlyph(QPainter& painter, const QRectF& rect);
// The tray icon with a warning triangle in its lower right quarter; same size
// and pixel ratio as the pixmap given.
QPixmap withWarningBadge(const QPixmap& icon);
QPixmap withWarningBadge(const QIcon& icon, const QSize& size);
