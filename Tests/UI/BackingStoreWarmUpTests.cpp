#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtTest/QTest>

#include "Corvane/UI/Kit/BackingStoreWarmUp.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace backingStoreWarmUpTests {

// Mapping ahead never changes a byte, wherever the range starts and ends inside its pages, and
// leaves every whole page inside the range mapped; pages outside it are left alone.
TEST(BackingStoreWarmUp, MapsTheWholePagesOfARangeAndLeavesItsBytesAsTheyWere) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct Row {
        const char* name;
        std::size_t offset;  // from the start of the region
        std::size_t bytes;
        std::vector<bool> mapped;  // each of the region's six pages afterwards
    };
    const std::vector<Row> rows{
        {"whole pages", page, 3 * page, {false, true, true, true, false, false}},
        {"starts and ends inside pages", page + 100, 3 * page, {false, false, true, true, false, false}},
        {"inside one page", 2 * page + 8, page / 2, {false, false, false, false, false, false}},
        {"nothing", 2 * page, 0, {false, false, false, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr std::size_t kPages = 6;
        void* region = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(region, MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(region);
        // Written before: the two bytes around each page boundary of the range keep their values.
        const std::size_t first = row.offset;
        const std::size_t last = row.offset + row.bytes;
        if (row.bytes > 0) {
            bytes[first] = 0x5a;
            bytes[last - 1] = 0xa5;
        }
        std::vector<unsigned char> before(bytes, bytes + kPages * page);
        std::vector<unsigned char> residentBefore(kPages);
        ASSERT_EQ(::mincore(region, kPages * page, residentBefore.data()), 0);

        const bool done = BackingStoreWarmUp::mapPages(bytes + row.offset, row.bytes);
        EXPECT_EQ(std::memcmp(before.data(), bytes, before.size()), 0) << "no byte changes";
        if (!done) {
            ::munmap(region, kPages * page);
            GTEST_SKIP() << "this kernel cannot map pages ahead";
        }
        std::vector<unsigned char> resident(kPages);
        ASSERT_EQ(::mincore(region, kPages * page, resident.data()), 0);
        for (std::size_t i = 0; i < kPages; ++i) {
            const bool touchedBefore = (residentBefore[i] & 1) != 0;
            EXPECT_EQ((resident[i] & 1) != 0, row.mapped[i] || touchedBefore) << "page " << i;
        }
        ::munmap(region, kPages * page);
    }
    EXPECT_FALSE(BackingStoreWarmUp::mapPages(nullptr, page));
}

// A window that shows which pixels it painted.
class StripedWindow : public QWidget {
public:
    StripedWindow() { resize(333, 211); }
    using QWidget::create;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int x = 0; x < width(); x += 10) painter.fillRect(x, 0, 5, height(), QColor(200, 40, 90));
        painter.fillRect(20, 20, 80, 60, QColor(10, 160, 120, 128));
    }
};

QImage firstFrame(bool warmedUp) {
    StripedWindow window;
    BackingStoreWarmUp warmUp;
    const uchar* before = nullptr;
    if (warmedUp) {
        window.create();
        warmUp.start(&window);
        auto* image = static_cast<QImage*>(window.backingStore()->paintDevice());
        before = image->constBits();
        EXPECT_EQ(image->size(), window.size()) << "sized as the first paint asks";
    }
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    warmUp.wait();
    const auto* image = static_cast<const QImage*>(window.backingStore()->paintDevice());
    if (warmedUp) {
        EXPECT_EQ(image->constBits(), before) << "the first paint kept the store it was given";
    }
    return image->copy();
}

// The store sized and mapped ahead is the one the first paint draws into, and the frame is the
// one a window without it shows.
TEST(BackingStoreWarmUp, TheFirstFrameIsDrawnIntoTheStoreMappedAheadAndLooksTheSame) {
    const QImage plain = firstFrame(false);
    const QImage warmed = firstFrame(true);
    ASSERT_EQ(warmed.size(), QSize(333, 211));
    EXPECT_EQ(warmed, plain);
}

}  // namespace backingStoreWarmUpTests
}  // namespace
}  // namespace corvane::ui
