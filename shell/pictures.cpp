#include "shell/pictures.h"

#include "sim/kivaro/file_access.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <memory>
#include <string>

namespace kivaro {

namespace {

// A temporary file beside `target`, hidden, that goes away unless it is kept.
std::unique_ptr<QTemporaryFile> temporary_beside(const QString& target) {
    QFileInfo info(target);
    auto file = std::make_unique<QTemporaryFile>(
        info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    file->setAutoRemove(true);
    return file;
}

} // namespace

bool shell_picture_encode_png(const QImage& image, QIODevice& device) {
    return image.save(&device, "PNG");
}

std::vector<QString> shell_picture_paths(const QString& prefix) {
    return {prefix + QStringLiteral("-map.png"), prefix + QStringLiteral("-terrain.png")};
}

int32_t shell_pictures_check(const QString& prefix, QString& error) {
    // "out/" or "." names a folder, and the pictures would be "out/-map.png": the prefix
    // is the start of the pictures' own names.
    if (prefix.endsWith(QLatin1Char('/')) || QFileInfo(prefix).isDir()) {
        error = QStringLiteral("The picture prefix %1 names a folder; give the start of the "
                               "pictures' names, as %2")
                    .arg(prefix, QDir(prefix).filePath(QStringLiteral("island")));
        return -1;
    }
    std::vector<QString> paths = shell_picture_paths(prefix);
    QFileInfo first(paths[0]);
    QString folder = QDir::toNativeSeparators(first.absolutePath());
    QFileInfo folder_info(first.absolutePath());
    if (!folder_info.exists()) {
        error = QStringLiteral("The folder %1 for the pictures does not exist").arg(folder);
        return -1;
    }
    if (!folder_info.isDir()) {
        error = QStringLiteral("%1 is not a folder, so the pictures cannot go there").arg(folder);
        return -1;
    }
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            error = QStringLiteral("Unable to write %1: a folder has that name").arg(path);
            return -1;
        }
    }
    // The one sure test of whether new files can be made there is to make one.
    std::unique_ptr<QTemporaryFile> probe = temporary_beside(paths[0]);
    if (!probe->open()) {
        error = QStringLiteral("Unable to write in the folder %1: %2")
                    .arg(folder, probe->errorString());
        return -1;
    }
    return 0;
}

int32_t shell_pictures_write(const std::vector<shell_picture>& pictures, QString& error,
                             const shell_picture_encoder& encode) {
    // Both are encoded before either file is touched: a picture that cannot be made
    // leaves the earlier pair as it was.
    std::vector<QByteArray> encoded(pictures.size());
    for (size_t i = 0; i < pictures.size(); i++) {
        QBuffer device(&encoded[i]);
        if (!device.open(QIODevice::WriteOnly) || !encode(pictures[i].image, device)) {
            error = QStringLiteral("Unable to write %1").arg(pictures[i].path);
            return -1;
        }
    }
    for (size_t i = 0; i < pictures.size(); i++) {
        std::string said;
        file_messages messages;
        messages.open = "Unable to write picture";
        messages.write = "Unable to write picture";
        messages.close = "Unable to write picture";
        messages.said = &said;
        const QByteArray path = QFile::encodeName(pictures[i].path);
        if (file_write_whole(path.constData(), reinterpret_cast<const uint8_t*>(encoded[i].data()),
                             static_cast<uint64_t>(encoded[i].size()), messages) != 0) {
            // "PATH: REASON" after the message, or the path alone.
            const size_t detail = said.find('\n');
            error = detail == std::string::npos
                        ? QStringLiteral("Unable to write %1").arg(pictures[i].path)
                        : QStringLiteral("Unable to write %1")
                              .arg(QString::fromLocal8Bit(said.substr(detail + 1).c_str()));
            return -1;
        }
    }
    return 0;
}

} // namespace kivaro
