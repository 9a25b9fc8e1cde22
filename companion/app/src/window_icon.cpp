// Hands the application icon's pictures to GLFW.
#include "window_icon.hpp"

#include <GLFW/glfw3.h>

#include <vector>

namespace tesk::app {

void set_window_icon(GLFWwindow* window) {
  std::vector<GLFWimage> images;
  for (const auto& picture : icon_pictures()) {
    // GLFW copies the pixels and never writes to them; its struct has no const member.
    images.push_back(
        GLFWimage{picture.size, picture.size, const_cast<unsigned char*>(picture.rgba.data())});
  }
  glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

} // namespace tesk::app
