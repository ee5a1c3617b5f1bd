#pragma once
// Pictures from outside for the window (previews, application and space-map icons): decoded in
// the window's own picture workers (Files/PictureWorker.h), never in this process, and handed
// back as QImages ready to become pixmaps.
//
// The window's pool keeps up to kWindowWorkers workers for the life of the process, apart from
// the scan's, so a preview never queues behind a scan's pictures. Each use names its caller
// (previews, application icons, space-map icons): a worker serves one caller only, and there is
// room for one of each. Any thread but the GUI thread: a call waits for a worker.

#include <functional>
#include <stop_token>

#include <QImage>
#include <QSize>

#include "Corvane/Files/ImageThumbnailReader.h"

#include "Corvane/Files/PictureWorker.h"

namespace corvane::ui::OutsidePicture {

inline constexpr int kWindowWorkers = 3;

// The picture in the open regular file `descriptor` (not closed), at most `maximumPixelSize` on
// its longer side, orientation applied, in sRGB, premultiplied ARGB32; `storedSize` receives the
// full picture's stored size and `refusal` why it was refused. A null image when it could not be
// decoded within the worker's limits or `stop` came first. `caller` names who asks: a worker
// serves one caller only (and one owner's files), so a picture that took a worker over never
// answers for another caller's pictures.
QImage image(PictureCaller caller, int descriptor, int maximumPixelSize, QSize* storedSize = nullptr,
             std::stop_token stop = {}, ImageRefusal* refusal = nullptr);

// Tests: answers every image() call in place of the pool (nullptr: the pool again).
using Decoder = std::function<QImage(PictureCaller caller, int descriptor, int maximumPixelSize)>;
void setDecoderForTesting(Decoder decoder);

// The window's pool.
PictureWorkerPool& pool();

// A decoded thumbnail (0xAARRGGBB, not premultiplied) as a premultiplied QImage; null when empty.
QImage fromThumbnail(const ImageThumbnail& thumbnail);

}  // namespace corvane::ui::OutsidePicture
