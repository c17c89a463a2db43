/*
 * Draws the warning triangle for the title bar sign and the tray icon, and implements the sign
 * itself. paintWarningGlyph does the drawing; withWarningBadge puts the triangle in a pixmap's
 * lower right corner, while HealthSign paints it at its own height with a problem count beside it.
 * follow ties the sign to a HealthMonitor. setProblems stores the texts, updates the tooltip and
 * accessibility, and shows or hides the sign; sizeHint and paintEvent both take the count from
 * problems_.
 */
#include "desk/ui/HealthSign.h"

#include "desk/HealthMonitor.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// Amber on a dark edge: readable on light and dark title bars and trays alike.
const QColor Fill(0xF5, 0xB0, 0x00);
const QColor Edge(0x3A, 0x2A, 0x00);
const QColor Mark(0x20, 0x18, 0x00);
} // namespace

void paintWarningGlyph(QPainter& painter, const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The pen is a sixteenth of the side but at least 1: a side of 32 gives 2. The rectangle
    // shrinks by half the pen so the stroke stays inside box.
    const qreal pen = std::max<qreal>(1.0, side / 16);
    const QRectF r = box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // save and restore leave the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.lineTo(r.left(), r.bottom());
    triangle.closeSubpath();
    painter.setPen(QPen(Edge, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Fill);
    painter.drawPath(triangle);
    // The exclamation mark: a bar and a dot on the triangle's axis.
    const qreal x = r.center().x();
    const qreal w = std::max<qreal>(1.0, side / 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Mark);
    // The bar runs from a third of the height down to about 69 percent, and the dot sits at 83
    // percent, leaving a gap between them.
    painter.drawRoundedRect(QRectF(x - w / 2, r.top() + r.height() * 0.33, w, r.height() * 0.36), w / 3,
                            w / 3);
    painter.drawEllipse(QPointF(x, r.top() + r.height() * 0.83), w * 0.6, w * 0.6);
    painter.restore();
}

QPixmap withWarningBadge(const QPixmap& icon) {
    QPixmap out = icon;
    if (out.isNull()) return out;
    // A painter on a pixmap works in logical units: a 64x64 pixmap at ratio 2 is 32x32, so the
    // badge is 17.6 logical, or 35.2 device pixels.
    const qreal ratio = out.devicePixelRatio();
    const QSizeF logical = QSizeF(out.size()) / ratio;
    QPainter painter(&out);
    const QSizeF badge = logical * 0.55;
    paintWarningGlyph(
        painter, QRectF(QPointF(logical.width() - badge.width(), logical.height() - badge.height()), badge));
    return out;
}

QPixmap withWarningBadge(const QIcon& icon, const QSize& size) {
    return withWarningBadge(icon.pixmap(size));
}

HealthSign::HealthSign(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("HealthSign"));
    // Reached from the keyboard, but a click does not take the focus from the panels.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setVisible(false);
}

void HealthSign::follow(const HealthMonitor* monitor) {
    // The lambda reads the monitor again on each change; the connection ends when either object is
    // destroyed.
    connect(monitor, &HealthMonitor::changed, this, [this, monitor] { setProblems(monitor->shownTexts()); });
    setProblems(monitor->shownTexts());
}

void HealthSign::setProblems(const QStringList& texts) {
    // Returns early only when the texts are unchanged and the visibility already matches them, so
    // a sign hidden from outside is still corrected.
    if (texts == problems_ && isHidden() == texts.isEmpty()) return;
    problems_ = texts;
    const QString all = texts.join(QLatin1Char('\n'));
    setToolTip(all);
    // value(0) gives an empty name when the list is empty.
    setAccessibleName(texts.value(0));
    setAccessibleDescription(all);
    // The count's width changes sizeHint, so the layout must ask again.
    updateGeometry();
    update();
    setVisible(!texts.isEmpty());
}

QString HealthSign::countText() const {
    // A single problem shows no number, only the triangle.
    return problems_.size() > 1 ? QString::number(problems_.size()) : QString();
}

QFont HealthSign::countFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

QSize HealthSign::sizeHint() const {
    // A square of one line height plus 4, widened by the bold count plus a 4-pixel gap: a 16-pixel
    // line and a "3" 7 pixels wide give 31x20.
    const int side = fontMetrics().height() + 4;
    const QString count = countText();
    const int extra = count.isEmpty() ? 0 : QFontMetrics(countFont()).horizontalAdvance(count) + 4;
    return {side + extra, side};
}

void HealthSign::paintEvent(QPaintEvent*) {
    if (problems_.isEmpty()) return;
    QPainter painter(this);
    const int side = height();
    // The triangle fills the left square of the widget's height, inset by 2.
    paintWarningGlyph(painter, QRectF(0, 0, side, side).adjusted(2, 2, -2, -2));
    const QString count = countText();
    if (!count.isEmpty()) {
        painter.setFont(countFont());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(side, 0, width() - side, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    }
    // A dotted frame shows keyboard focus, since TabFocus lets Tab reach the sign.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
