// Theme icons are decoded in the window's process: a picture planted in a folder someone else may
// write (the user's data folders, anything the environment names) must never be one of them.
// Fixtures: a small icon theme written into a folder anyone may write.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QIcon>
#include <QImage>

#include "Corvane/UI/Kit/LocalThumbnail.h"
#include "Corvane/UI/Kit/ThemeIcons.h"
#include "Corvane/UI/Toolbox/TrashTypeIconCache.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

// The theme "corvaneplanted" in `folder`/icons, its icons named `names`, each a red square.
QString plantTheme(const testing::TempDir& folder, std::initializer_list<const char*> names) {
    folder.makeDirectory("icons/corvaneplanted/48x48/mimetypes");
    folder.writeFile("icons/corvaneplanted/index.theme",
                     "[Icon Theme]\nName=corvaneplanted\nDirectories=48x48/mimetypes\n\n"
                     "[48x48/mimetypes]\nSize=48\nType=Fixed\nContext=MimeTypes\n");
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    for (const char* name : names) {
        const std::string path = folder / ("icons/corvaneplanted/48x48/mimetypes/" + std::string(name) + ".png");
        EXPECT_TRUE(red.save(QString::fromStdString(path), "PNG")) << path;
    }
    ::chmod(folder.path().c_str(), 0777);  // writable by anyone, whoever runs the test and wherever
    return QString::fromStdString(folder / "icons");
}

class ThemeIconSearch : public ::testing::Test {
protected:
    void SetUp() override {
        searchBefore_ = QIcon::themeSearchPaths();
        fallbackBefore_ = QIcon::fallbackSearchPaths();
        themeBefore_ = QIcon::themeName();
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchBefore_);
        QIcon::setFallbackSearchPaths(fallbackBefore_);
        QIcon::setThemeName(themeBefore_);
    }

private:
    QStringList searchBefore_;
    QStringList fallbackBefore_;
    QString themeBefore_;
};

TEST_F(ThemeIconSearch, APlantedThemeInAFolderOthersMayWriteIsNeverDrawn) {
    const testing::TempDir folder("corvane-theme");
    const QString icons = plantTheme(folder, {"image-png", "image-openraster", "inode-directory"});
    QIcon::setThemeSearchPaths({icons});
    QIcon::setFallbackSearchPaths({icons + QStringLiteral("/corvaneplanted/48x48/mimetypes")});
    QIcon::setThemeName(QStringLiteral("corvaneplanted"));
    // Qt itself reads the planted theme: what follows shows our narrowing, not Qt's refusal.
    if (QIcon::fromTheme(QStringLiteral("image-png")).name() != QStringLiteral("image-png")) {
        GTEST_SKIP() << "Qt's icon loader did not read the planted theme here";
    }

    // Each road that asks the theme for a file type's icon.
    TrashTypeIconCache trash;
    EXPECT_NE(trash.image(QStringLiteral("photo.png"), false).name().toStdString(), "image-png");
    EXPECT_NE(trash.image(QStringLiteral("folder"), true).name().toStdString(), "inode-directory");
    EXPECT_NE(LocalFileThumbnail::themeIcon("/somewhere/layers.ora").name().toStdString(), "image-openraster");
    EXPECT_TRUE(ThemeIcons::fromTheme(QStringLiteral("image-png")).isNull());
    EXPECT_FALSE(QIcon::themeSearchPaths().contains(icons));
    EXPECT_TRUE(QIcon::fallbackSearchPaths().isEmpty());

    // Set anew later (by a style, a plug-in): narrowed again at the next lookup.
    QIcon::setThemeSearchPaths({icons, QStringLiteral(":/icons")});
    EXPECT_TRUE(ThemeIcons::fromTheme(QStringLiteral("image-png")).isNull());
    EXPECT_EQ(QIcon::themeSearchPaths(), QStringList{QStringLiteral(":/icons")});
}

TEST_F(ThemeIconSearch, OnlyFoldersTheSystemAloneMayWriteAreKept) {
    const testing::TempDir folder("corvane-theme");
    folder.makeDirectory("inside/deeper");
    ::chmod(folder.path().c_str(), 0777);
    const std::string link = folder / "to-root";
    ASSERT_EQ(::symlink("/", link.c_str()), 0);
    struct stat root {};
    const bool rootIsSystems = ::lstat("/", &root) == 0 && root.st_uid == 0 && (root.st_mode & 022) == 0;

    struct Case {
        std::string path;
        bool kept;
    };
    const Case cases[] = {
        {folder.path(), false},                       // anyone may write it
        {folder / "inside", false},                   // inside a folder anyone may write
        {folder / "inside/deeper", false},
        {link, false},                                // a link anyone may replace, to a folder of the system's
        {link + "/usr", false},
        {"/corvane-no-such-folder/icons", false},
        {"usr/share/icons", false},                   // not absolute
        {"/usr/../" + folder.path().substr(1), false},  // climbing out
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThemeIcons::systemOwnedFolder(QString::fromStdString(c.path)), c.kept) << c.path;
    }
    if (rootIsSystems) {
        EXPECT_TRUE(ThemeIcons::systemOwnedFolder(QStringLiteral("/")));
    }

    const QStringList given{QString::fromStdString(folder / "inside"), QStringLiteral(":/icons"), QStringLiteral("/"),
                            QString::fromStdString(link)};
    QStringList expected{QStringLiteral(":/icons")};
    if (rootIsSystems) expected.append(QStringLiteral("/"));
    EXPECT_EQ(ThemeIcons::systemOwnedFolders(given), expected);
}

}  // namespace
}  // namespace corvane::ui
