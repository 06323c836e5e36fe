// The page the program serves is exactly the ui/ folder it was built from.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "icon_assets.hpp"
#include "platform/linux/base/embedded_icons.hpp"
#include "ui_assets.hpp"

namespace corvane {
namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as empty, so a missing
// file is told apart only by comparing the sets of names.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares both ways: the loop checks the content of each embedded file, and the sets of names
// catch a file that is on one side only.
TEST(EmbeddedAssets, EveryFileOfTheUiFolderByteForByte) {
  const std::filesystem::path ui = CORVANE_UI_DIR;
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ui)) {
    if (entry.is_regular_file()) {
      // Relative, with forward slashes, to match the form of the embedded paths.
      on_disk.insert(entry.path().lexically_relative(ui).generic_string());
    }
  }
  std::set<std::string> embedded;
  for (const EmbeddedAsset& asset : ui_assets()) {
    embedded.insert(std::string(asset.path));
    // Built with an explicit size, so zero bytes in images or fonts do not cut the content short.
    const std::string bytes(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
    EXPECT_EQ(bytes, read_file(ui / std::string(asset.path))) << asset.path;
  }
  EXPECT_EQ(embedded, on_disk);
}

TEST(EmbeddedAssets, MimeTypesByExtension) {
  const EmbeddedAsset* page = find_ui_assets("index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");
  for (const EmbeddedAsset& asset : ui_assets()) {
    const std::string path(asset.path);
    if (path.ends_with(".js")) {
      EXPECT_EQ(asset.mime, "text/javascript; charset=utf-8") << path;
    } else if (path.ends_with(".css")) {
      EXPECT_EQ(asset.mime, "text/css; charset=utf-8") << path;
    }
  }
  const EmbeddedAsset* tray = find_icon_assets("tray-32.png");
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->mime, "image/png");
  // An unknown name gives a null pointer, which callers have to check before use.
  EXPECT_EQ(find_ui_assets("missing.js"), nullptr);
}

TEST(EmbeddedAssets, TheTrayImageAndTheWindowsEveryIconSize) {
  const auto tray_png = linux_base::tray_png();
  const EmbeddedAsset* tray = find_icon_assets("tray-32.png");
  ASSERT_NE(tray, nullptr);
  // Compares addresses, not content: tray_png must hand out the embedded bytes themselves and not
  // a copy.
  EXPECT_EQ(tray_png.data(), tray->bytes.data());
  EXPECT_EQ(tray_png.size(), tray->bytes.size());
  EXPECT_EQ(linux_base::window_icon_pngs().size(), 7u);
}

}  // namespace
}  // namespace corvane
