// The window icon's pictures: whole RGBA pictures of the sizes they claim, drawn on a clear
// ground (the drawing's corners are transparent, its middle is opaque).
#include "window_icon.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

std::size_t alpha_at(const tesk::app::IconPicture& picture, int x, int y) {
  return picture.rgba[static_cast<std::size_t>((y * picture.size + x) * 4 + 3)];
}

TEST(WindowIcon, PicturesAreWholeAndDrawnOnAClearGround) {
  const auto pictures = tesk::app::icon_pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].size, 32);
  EXPECT_EQ(pictures[1].size, 48);
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.size);
    ASSERT_EQ(picture.rgba.size(), static_cast<std::size_t>(picture.size * picture.size * 4));
    const int last = picture.size - 1;
    EXPECT_EQ(alpha_at(picture, 0, 0), 0u);
    EXPECT_EQ(alpha_at(picture, last, last), 0u);
    EXPECT_EQ(alpha_at(picture, picture.size / 2, picture.size / 2), 255u);
  }
}

} // namespace
