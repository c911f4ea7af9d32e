// The images-folder check that guards every read and deletion of an image file.

#include <gtest/gtest.h>

#include "storage/image_paths.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

TEST(ImagePaths, OnlyPathsInsideTheImagesFolder) {
  TempDir dir;
  fs::path images = dir.path() / "images";
  fs::create_directories(images / "sub");
  fs::create_directories(dir.path() / "other");
  std::FILE* f = std::fopen((dir.path() / "other" / "x.png").string().c_str(), "w");
  std::fclose(f);
  fs::create_symlink(dir.path() / "other", images / "out");
  fs::create_symlink(dir.path() / "other" / "x.png", images / "link.png");
  fs::create_symlink(images / "sub", dir.path() / "images-alias");
  fs::create_symlink(images / "missing-target.png", images / "dangling.png");

  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {images / "a.png", true},
      {images / "a.png.enc", true},
      {images / "sub" / "b.png", true},
      {images / "." / "c.png", true},
      {images.string() + "/d.png", true},
      {dir.path() / "images-alias" / "e.png", true},  // resolves into images/sub
      {images / "dangling.png", false},               // where it leads is unknown
      {images, false},
      {images / "", false},
      {images / ".." / "images" / "a.png", false},  // ".." is refused outright
      {images / "sub" / ".." / "a.png", false},
      {dir.path() / "other" / "x.png", false},
      {images / "out" / "x.png", false},          // a folder link leading out
      {images / "link.png", false},               // a file link leading out
      {dir.path() / "images2" / "a.png", false},  // a sibling sharing the prefix
      {"/etc/passwd", false},
      {"a.png", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storage::isInsideImagesDir(images, c.path), c.inside) << c.path;
  }
  EXPECT_FALSE(storage::isInsideImagesDir("", images / "a.png"));
  // A relative images folder resolves against the working directory like the path does.
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(storage::isInsideImagesDir("images", images / "a.png"));
  EXPECT_TRUE(storage::isInsideImagesDir(images, "images/a.png"));
  fs::current_path(cwd);
  auto resolved = storage::resolveImagePath(images, dir.path() / "images-alias" / "e.png");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, fs::canonical(images) / "sub" / "e.png");
}

}  // namespace
}  // namespace brindlemoor::testing
