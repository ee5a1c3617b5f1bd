// The folder picker: what it asks of the panel, what a cancelled or empty answer gives, and how a
// real file dialog is set up (without running it).
#include <gtest/gtest.h>

#include <QFileDialog>

#include "Corvane/UI/Shell/FolderPicker.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace folderPickerTests {

class FolderPickerTest : public ::testing::Test {
protected:
    ~FolderPickerTest() override { setFolderPanel({}); }
};

TEST_F(FolderPickerTest, AsksForOneExistingFolderAndPassesTheAnswerOn) {
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"/Users/u/Downloads", "/Users/u/Downloads"},
        {std::nullopt, std::nullopt},  // cancelled
        {"", std::nullopt},            // confirmed with nothing chosen
    };
    for (const Case& c : cases) {
        std::vector<FolderPanelRequest> requests;
        setFolderPanel([&](const FolderPanelRequest& request, QWidget*) {
            requests.push_back(request);
            return c.answer;
        });
        EXPECT_EQ(chooseFolder(), c.chosen);
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].prompt, "Analizza");
        EXPECT_FALSE(requests[0].canChooseFiles);
        EXPECT_TRUE(requests[0].canChooseDirectories);
        EXPECT_FALSE(requests[0].allowsMultipleSelection);
        EXPECT_FALSE(requests[0].canCreateDirectories);
    }
}

TEST_F(FolderPickerTest, TheFileDialogPicksOneFolderWithoutCreatingAny) {
    QFileDialog dialog;
    configureFolderDialog(dialog, folderPanelRequest());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("Analizza"));
}

}  // namespace folderPickerTests
}  // namespace
}  // namespace corvane::ui
