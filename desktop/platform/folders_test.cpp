/*
 * Checks how a bundle path is derived from an executable folder, and that home and application
 * data follow a temporary home.
 */
#include "platform/folders.hpp"

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(FoldersTest, BundlePathOfAnExecutableFolder) {
  struct Case {
    QString executableDir;
    QString bundle;
  };
  // The "MacOSX" case shows that the suffix must match the whole last component, so that folder is
  // returned unchanged.
  const Case cases[] = {
      {"/opt/Orvanta.app/Contents/MacOS", "/opt/Orvanta.app"},
      {"/opt/Orvanta.app/Contents/MacOS/", "/opt/Orvanta.app"},
      {"/x/Build/Products/Debug/Orvanta.app/Contents/MacOS", "/x/Build/Products/Debug/Orvanta.app"},
      {"/usr/local/bin", "/usr/local/bin"},
      {"/opt/Contents/MacOSX", "/opt/Contents/MacOSX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folders::bundlePathFor(c.executableDir), c.bundle) << c.executableDir.toStdString();
  }
  EXPECT_EQ(folders::resourcesPath("/opt/Orvanta.app"), "/opt/Orvanta.app/Contents/Resources");
}

TEST(FoldersTest, HomeAndApplicationSupportFollowTheEnvironment) {
  // While TempHome lives, the test expects both folders to report its paths.
  testing::TempHome home;
  EXPECT_EQ(folders::home(), home.path());
  EXPECT_EQ(folders::applicationSupport(), home.dataHome());
}

}  // namespace
}  // namespace orvanta
