/*
 * Builds the raw pixel struct sent as a notification's image and marshals it for D-Bus.
 * toNotificationImage scales and converts a QImage and records how its bytes are laid out. The two
 * operators write and read the seven fields in the order of the (iiibiiay) signature, so they must
 * keep the same order as each other.
 */
#include "desk/NotificationImage.h"

#include <optional>

std::optional<NotificationImage> toNotificationImage(const QImage& picture, int maxSide) {
    if (picture.isNull() || maxSide < 1) return std::nullopt;
    QImage scaled = picture;
    // Only a picture larger than maxSide on some side is scaled: 1024x768 with maxSide 256 becomes
    // 256x192.
    if (picture.width() > maxSide || picture.height() > maxSide)
        scaled = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool alpha = scaled.hasAlphaChannel();
    // Fixed 8-bit formats, so channels and bitsPerSample describe the bytes exactly, whatever
    // format came in.
    scaled = scaled.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    NotificationImage image;
    image.width = scaled.width();
    image.height = scaled.height();
    // QImage pads each row to 4 bytes, so a 255-pixel RGB row holds 765 bytes but rows start 768
    // apart; the receiver steps by rowStride.
    image.rowStride = static_cast<int>(scaled.bytesPerLine());
    image.hasAlpha = alpha;
    image.channels = alpha ? 4 : 3;
    image.pixels = QByteArray(reinterpret_cast<const char*>(scaled.constBits()), scaled.sizeInBytes());
    return image;
}

QDBusArgument& operator<<(QDBusArgument& arg, const NotificationImage& image) {
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.pixels;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, NotificationImage& image) {
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.pixels;
    arg.endStructure();
    return arg;
}
