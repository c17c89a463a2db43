#pragma once
#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QMetaType>
#include <optional>

// A picture in the form desktop notifications carry it (the "image-data"
// hint, D-Bus type (iiibiiay)): rows of 8-bit RGB or RGBA pixels, rowStride
// bytes apart.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    int channels = 3;
    QByteArray pixels;
};

// The picture scaled down (never up) to at most maxSide pixels on its longer
// side, keeping its proportions: a notification shows a thumbnail, and the
// whole frame would travel over the bus with each ring. A picture without
// transparency goes as RGB, one with it as RGBA. A null picture gives nothing.
std::optional<NotificationImage> toNotificationImage(const QImage& picture, int maxSide = 256);

QDBusArgument& operator<<(QDBusArgument& arg, const NotificationImage& image);
const QDBusArgument& operator>>(const QDBusArgument& arg, NotificationImage& image);

Q_DECLARE_METATYPE(NotificationImage)
