#pragma once
// The previews of local files as the review boards draw them, from the shared LocalImageCache:
//
// - LocalImageThumbnail, for pictures: a dark backdrop and the decoded image scaled to fit or to
//   fill; while it loads, and when no preview can be made (HEIC, RAW, a damaged file), the
//   "photo" symbol.
// - LocalFileThumbnail, for any file: the same backdrop and image; when no preview can be made,
//   the file's icon (the desktop theme's icon for its type, found by name through the MIME
//   database without reading the file, else a document symbol), padded 44 points when the
//   preview asks for more than 200 pixels and 7 points otherwise.
//
// The caller sets the clip (rounded corners). Main thread only.

#include <string>

#include <QIcon>
#include <QRectF>

#include "Corvane/UI/Kit/LocalImageCache.h"

class QPainter;

namespace corvane::ui {

enum class ThumbnailContentMode { fit, fill };

struct LocalImageThumbnail {
    // Draws the preview into `rect`; returns what the cache answered.
    static LocalImageCache::State paint(QPainter& painter, const QRectF& rect, const std::string& path, int maxPixelSize,
                                        ThumbnailContentMode mode, LocalImageCache::Requester requester = {},
                                        LocalImageCache& cache = LocalImageCache::shared());
};

struct LocalFileThumbnail {
    static LocalImageCache::State paint(QPainter& painter, const QRectF& rect, const std::string& path, int maxPixelSize,
                                        ThumbnailContentMode mode, LocalImageCache::Requester requester = {},
                                        LocalImageCache& cache = LocalImageCache::shared());
    // The padding around the icon that stands in for a preview of `maxPixelSize`.
    static qreal iconPadding(int maxPixelSize) { return maxPixelSize > 200 ? 44 : 7; }
    // The desktop's icon for the file's type (by its name), or a null icon when the theme has none.
    static QIcon themeIcon(const std::string& path);
};

}  // namespace corvane::ui
