// The application icon for the window's title bar and task bar.
#pragma once

#include <span>

struct GLFWwindow;

namespace tesk::app {

// One square picture: size x size pixels, four bytes (RGBA) each, rows from the top.
struct IconPicture {
  int size;
  std::span<const unsigned char> rgba;
};

// The icon's pictures, smallest first.
std::span<const IconPicture> icon_pictures();

// Gives the window the icon; where the system takes the icon from elsewhere (Wayland, macOS),
// GLFW ignores it.
void set_window_icon(GLFWwindow* window);

} // namespace tesk::app
