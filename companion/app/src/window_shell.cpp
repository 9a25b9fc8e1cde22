// The window's shell: setup, the frame loop, and cleanup in reverse order.
#include "tesk/app/window_shell.hpp"

#include "tesk/base/log.hpp"
#include "tesk/platform/power.hpp"
#include "tesk/platform/stop_signals.hpp"
#include "window_icon.hpp"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

// GLFW includes the system's OpenGL header after what Windows' <GL/gl.h> needs before it.
#include <GLFW/glfw3.h>

#include <atomic>
#include <optional>

namespace tesk::app {
namespace {

constexpr const char* GLSL_VERSION = "#version 130"; // OpenGL 3.0 and later

void log_glfw_error(int code, const char* description) {
  tesk::log::get("glfw")->error("{} (error {:#x})", description != nullptr ? description : "",
                                code);
}

std::unexpected<Error> gui_failed(const char* what) {
  const char* description = nullptr;
  glfwGetError(&description);
  return fail(fmt::format("GUI failed: {}", description != nullptr ? description : what));
}

// Each guard undoes one step of the setup; they go in reverse order of their creation.
struct GlfwLibrary {
  GlfwLibrary() = default;
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;
  ~GlfwLibrary() { glfwTerminate(); }
};
struct GlfwWindow {
  explicit GlfwWindow(GLFWwindow* created) : window(created) {}
  GLFWwindow* window;
  GlfwWindow(const GlfwWindow&) = delete;
  GlfwWindow& operator=(const GlfwWindow&) = delete;
  ~GlfwWindow() { glfwDestroyWindow(window); }
};
struct ImGuiContextOwner {
  ImGuiContextOwner() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
  }
  ImGuiContextOwner(const ImGuiContextOwner&) = delete;
  ImGuiContextOwner& operator=(const ImGuiContextOwner&) = delete;
  ~ImGuiContextOwner() { ImGui::DestroyContext(); }
};
struct ImGuiBackends {
  explicit ImGuiBackends(GLFWwindow* window) {
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init(GLSL_VERSION);
  }
  ImGuiBackends(const ImGuiBackends&) = delete;
  ImGuiBackends& operator=(const ImGuiBackends&) = delete;
  ~ImGuiBackends() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
};

void render(GLFWwindow* window) {
  ImGui::Render();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

// Frames of `app` until the window is closed: by its close button, or by SIGINT or SIGTERM.
void run_frames(GLFWwindow* window, const Theme& theme, CompanionApp& app) {
  std::atomic<bool> stop_requested{false};
  platform::StopSignals signals([&stop_requested] {
    stop_requested = true;
    glfwPostEmptyEvent();
  });

  // Auto-fitted layouts (the status grid) take their size from the frame before, so the
  // first frames follow each other at once and the first picture shown is already settled.
  constexpr int SETTLING_FRAMES = 2;
  int settling = SETTLING_FRAMES;
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.update(theme);
    render(window);
    // The next frame comes on input, or after REPAINT_INTERVAL at the latest.
    if (settling > 0) {
      --settling;
      glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(std::chrono::duration<double>(REPAINT_INTERVAL).count());
    }
    if (stop_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
}

} // namespace

Result<void> run_window(const WindowOptions& options, CreateApp create) {
  glfwSetErrorCallback(log_glfw_error);
  if (glfwInit() != GLFW_TRUE) return gui_failed("cannot start GLFW");
  GlfwLibrary glfw;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE); // sizes are in points
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.title.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.title.c_str());
  GLFWwindow* handle =
      glfwCreateWindow(static_cast<int>(options.width), static_cast<int>(options.height),
                       options.title.c_str(), nullptr, nullptr);
  if (handle == nullptr) return gui_failed("cannot create the window");
  GlfwWindow window{handle};
  set_window_icon(handle);
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(1);

  float scale = 1.0f;
  float scale_y = 1.0f;
  glfwGetWindowContentScale(handle, &scale, &scale_y);
  glfwSetWindowSizeLimits(handle, static_cast<int>(options.min_width * scale),
                          static_cast<int>(options.min_height * scale_y), GLFW_DONT_CARE,
                          GLFW_DONT_CARE);

  ImGuiContextOwner imgui_context;
  ImGui::GetIO().IniFilename = nullptr; // nothing is stored between runs
  ImGui::GetIO().LogFilename = nullptr;
  ImGui::StyleColorsDark();
  const Theme theme = load_theme(scale);
  ImGuiBackends imgui(handle);

  std::optional<CompanionApp> app;
  app.emplace(create());
  run_frames(handle, theme, *app);
  app.reset(); // the service first, then the server text, then the keep-awake release
  return {};
}

} // namespace tesk::app
