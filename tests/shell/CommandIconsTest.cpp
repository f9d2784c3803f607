// The command pictures: with no desktop icon theme at all, the shipped icons alone give every
// command of the table and every picture button of the panels a picture that draws, and a dark
// palette switches every one of them to its dark drawing.
#include "shell/CommandIcons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QToolButton>
#include <utility>
#include <vector>

#include "shell/CompressionPanels.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"

namespace qvl {
namespace {

const QString kShippedIcons = QStringLiteral(QVL_SHARE_DIR "/icons");
constexpr int kSize = 24;

QImage Render(const QIcon& icon) { return icon.pixmap(kSize, kSize).toImage(); }

// How many pixels of the picture are not fully transparent.
int InkedPixels(const QImage& picture) {
  int inked = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
  }
  return inked;
}

class CommandIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings();
    UseDesktopTheme(kMissingTheme);
  }
  void TearDown() override { UseDesktopTheme(QString()); }

  // A desktop whose icon theme is `name`: none (empty) or one that is not installed. Either way
  // only what the program ships can answer.
  static void UseDesktopTheme(const QString& name) {
    QIcon::setThemeName(name);
    SetUpCommandIcons(kShippedIcons, false);
  }

  static inline const QString kMissingTheme = QStringLiteral("qvl-test-missing-theme");
};

class CommandIconsDesktopTest : public CommandIconsTest,
                                public ::testing::WithParamInterface<QString> {};

TEST_P(CommandIconsDesktopTest, EveryCommandAndPanelButtonDrawsAShippedPicture) {
  UseDesktopTheme(GetParam());
  TMainForm main;
  std::vector<std::pair<std::string, QIcon>> pictures;
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (row.IsSeparator()) continue;
    EXPECT_STRNE(row.Icon, "") << row.Name << " names no picture";
    pictures.emplace_back(row.Name, main.Action(row.Name)->icon());
  }
  const TCompressionPanels& panels = *main.Compr();
  for (const QToolButton* button :
       {panels.TieBtn, panels.SelTieBtn, panels.ComprResetBtn, panels.SelResetBtn,
        panels.ComprEqResetBtn, panels.PrefiltResetBtn, main.QuickCompareBtn}) {
    pictures.emplace_back(button->toolTip().toStdString(), button->icon());
  }
  for (const QToolButton* button : panels.FilterBtns) {
    pictures.emplace_back(button->text().toStdString(), button->icon());
  }
  for (const auto& [name, icon] : pictures) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(InkedPixels(Render(icon)), kSize) << "draws (almost) nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(NoDesktopTheme, CommandIconsDesktopTest,
                         ::testing::Values(QString(), QStringLiteral("qvl-test-missing-theme")),
                         [](const ::testing::TestParamInfo<QString>& param) {
                           return param.param.isEmpty() ? std::string("None")
                                                        : std::string("NotInstalled");
                         });

TEST_F(CommandIconsTest, ADarkPaletteSwitchesEveryPictureToItsDarkDrawing) {
  EXPECT_TRUE(IsDarkPalette(QPalette(QColor(0x30, 0x30, 0x30))));
  EXPECT_FALSE(IsDarkPalette(QPalette(QColor(0xef, 0xef, 0xef))));

  std::vector<std::pair<const char*, QImage>> light;
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (!row.IsSeparator()) light.emplace_back(row.Name, Render(CommandIcon(row.Icon)));
  }
  SetUpCommandIcons(kShippedIcons, true);
  // Twice: setting the lookup up again must not stack a second drawings folder.
  SetUpCommandIcons(kShippedIcons, true);
  std::size_t i = 0;
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (row.IsSeparator()) continue;
    SCOPED_TRACE(row.Name);
    const QImage dark = Render(CommandIcon(row.Icon));
    EXPECT_GT(InkedPixels(dark), kSize);
    EXPECT_NE(dark, light[i++].second) << "still the light drawing";
  }
  EXPECT_EQ(QIcon::fallbackSearchPaths().count(kShippedIcons + QStringLiteral("/actions-dark")), 1);
  EXPECT_FALSE(QIcon::fallbackSearchPaths().contains(kShippedIcons + QStringLiteral("/actions")));
}

TEST_F(CommandIconsTest, ANameFoundNowhereDrawsNothing) {
  EXPECT_TRUE(CommandIcon(QString()).isNull());
  EXPECT_EQ(InkedPixels(Render(CommandIcon(QStringLiteral("qvl-no-such-picture")))), 0);
}

}  // namespace
}  // namespace qvl
