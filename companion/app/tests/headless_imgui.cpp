/*
 * Runs Dear ImGui frames without a window or renderer and lets a test read back what was drawn.
 * The constructor prepares a context, the theme and a font atlas in memory. Each call of frame()
 * wraps the drawing in a text capture that comes back through capture_clipboard, and the queries
 * then search the draw data and window list which that frame left behind.
 */
#include "headless_imgui.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace tesk::app::testing {
namespace {

constexpr float FRAME_TIME = 1.0f / 60.0f; // seconds

// Dear ImGui ends logged lines with CRLF on Windows; the tests read them with LF.
// The frame's text capture hands over Dear ImGui's own log buffer; anything else the drawing put
// into the clipboard.
void capture_clipboard(void* target, const char* text) {
  auto& [capture, copied] = *static_cast<HeadlessImGui::Clipboard*>(target);
  // The pointers are compared, not the contents, so a drawing that copies the very text being
  // captured still counts as a copy of its own.
  const bool from_log =
      GImGui->LogType == ImGuiLogType_Clipboard && text == GImGui->LogBuffer.begin();
  std::string& into = from_log ? capture : copied.emplace_back();
  into.clear();
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '\r') into.push_back(*c);
}

} // namespace

HeadlessImGui::HeadlessImGui(ImVec2 display) : context_(ImGui::CreateContext()) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = FRAME_TIME;
  io.SetClipboardTextFn = capture_clipboard;
  // Dear ImGui keeps this address, so the object must stay where it was built.
  io.ClipboardUserData = &clipboard_;
  ImGui::StyleColorsDark();
  theme_ = load_theme(1.0f);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // With no renderer backend, asking for the pixels is what builds the atlas, which NewFrame
  // needs. It comes after load_theme so that the theme's fonts are in it.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  move_mouse_away();
}

HeadlessImGui::~HeadlessImGui() {
  ImGui::DestroyContext(context_);
}

std::string HeadlessImGui::frame(const std::function<void()>& draw) {
  // LogFinish hands over nothing when no text was logged; without this such a frame would return
  // the previous frame's text.
  clipboard_.capture.clear();
  ImGui::NewFrame();
  ImGui::LogToClipboard();
  draw();
  ImGui::LogFinish();
  ImGui::Render();
  return clipboard_.capture;
}

std::optional<Box> HeadlessImGui::drawn_in(const ImVec4& colour, std::optional<Box> within) const {
  // Vertices carry packed colours, so the match is exact: the transparent fringe of anti-aliased
  // shapes does not count.
  const ImU32 wanted = ImGui::ColorConvertFloat4ToU32(colour);
  std::optional<Box> found;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int list = 0; data != nullptr && list < data->CmdListsCount; ++list) {
    for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
      if (vertex.col != wanted) continue;
      // Tested per vertex with the edges included, so a shape partly outside adds only its inner
      // vertices.
      if (within && (vertex.pos.x < within->min.x || vertex.pos.x > within->max.x ||
                     vertex.pos.y < within->min.y || vertex.pos.y > within->max.y))
        continue;
      if (!found) found = Box{vertex.pos, vertex.pos};
      found->min =
          ImVec2(std::min(found->min.x, vertex.pos.x), std::min(found->min.y, vertex.pos.y));
      found->max =
          ImVec2(std::max(found->max.x, vertex.pos.x), std::max(found->max.y, vertex.pos.y));
    }
  }
  return found;
}

namespace {
const ImGuiWindow* find_window(std::string_view name) {
  // A child window's full name also holds its parent's name and an id, hence the substring search.
  // WasActive is set by NewFrame from the frame before, so a new window is found only after its
  // second frame.
  for (const ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).find(name) != std::string_view::npos && window->WasActive)
      return window;
  return nullptr;
}
} // namespace

std::optional<Box> HeadlessImGui::window_named(std::string_view name) const {
  const ImGuiWindow* window = find_window(name);
  if (window == nullptr) return std::nullopt;
  return Box{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
}

std::optional<HeadlessImGui::Scroll> HeadlessImGui::scroll_of(std::string_view name) const {
  const ImGuiWindow* window = find_window(name);
  if (window == nullptr) return std::nullopt;
  return Scroll{window->Scroll.y, window->ScrollMax.y};
}

} // namespace tesk::app::testing
