// The window's pictures from outside each come from workers of their own caller: application
// icons, space-map icons and previews name themselves to the picture workers, so a picture that
// took one worker over never answers for another kind of use.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "Corvane/Files/PictureWorker.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/LocalImageCache.h"
#include "Corvane/UI/Kit/OutsidePicture.h"
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/IcnsImage.h"
#include "Support/ImageScenes.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

// The callers every image() call names, answered with a small picture, for a scope.
class RecordedCallers {
public:
    RecordedCallers() {
        OutsidePicture::setDecoderForTesting([this](PictureCaller caller, int, int) {
            std::lock_guard lock(mutex_);
            callers_.push_back(caller);
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return image;
        });
    }
    ~RecordedCallers() { OutsidePicture::setDecoderForTesting(nullptr); }
    RecordedCallers(const RecordedCallers&) = delete;
    RecordedCallers& operator=(const RecordedCallers&) = delete;

    std::vector<PictureCaller> taken() {
        std::lock_guard lock(mutex_);
        return std::exchange(callers_, {});
    }

private:
    std::mutex mutex_;
    std::vector<PictureCaller> callers_;
};

TEST(NothingWhereNothingWasRead, TheWindowsPictureCallersEachGetTheirOwnWorkers) {
    corvane::testing::TempDir dir("corvane-picture-callers");
    corvane::testing::ApplicationBundleLayout layout;
    layout.extraInfo["CFBundleIconFile"] = "AppIcon";
    const std::string bundle = corvane::testing::makeApplicationBundle(dir / "Tool.app", layout);
    dir.writeFile("Tool.app/Contents/Resources/AppIcon.icns", corvane::testing::icnsWithPNG(Qt::red));
    const std::string photo = dir / "photo.png";
    corvane::testing::writeImageFile(photo, corvane::testing::pngBytes(corvane::testing::texturedScene(3, {64, 48})));
    const std::optional<LocalFileStamp> stamp = LocalFileStamp::of(photo);
    ASSERT_TRUE(stamp);

    RecordedCallers recorded;
    struct Use {
        const char* name;
        std::function<bool()> load;
        PictureCaller caller;
    };
    SpaceMapApplicationIcons spaceMapIcons;
    const std::vector<Use> uses = {
        {"application icon", [&] { return !ApplicationIconCache::bundleImage(bundle).isNull(); },
         PictureCaller::applicationIcon},
        {"space-map icon",
         [&] { return spaceMapIcons.icon({bundle, UUID::random()}).kind == SpaceMapApplicationIcons::Result::Kind::image; },
         PictureCaller::spaceMapIcon},
        {"preview", [&] { return !LocalImageCache::decode(photo, 64, *stamp, {}).isNull(); }, PictureCaller::preview},
    };
    std::set<PictureCaller> distinct;
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        EXPECT_TRUE(use.load());
        const std::vector<PictureCaller> callers = recorded.taken();
        ASSERT_EQ(callers.size(), 1u);
        EXPECT_EQ(callers.front(), use.caller);
        distinct.insert(callers.front());
    }
    EXPECT_EQ(distinct.size(), uses.size());
    // Room in the window's pool for a worker of each.
    EXPECT_GE(OutsidePicture::kWindowWorkers, static_cast<int>(uses.size()));
}

}  // namespace
}  // namespace corvane::ui
