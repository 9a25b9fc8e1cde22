// The top panel, the status grid, the error line and the bottom panel.
#include "tesk/app/panels.hpp"

#include "tesk/core/transport.hpp"
#include "text.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace tesk::app {
namespace {

constexpr std::string_view TITLE = "tesk companion";
constexpr std::string_view DOT = "\u25CF";
constexpr std::string_view NOTHING = "\u2014"; // shown for an empty name or version
constexpr std::string_view INSTRUCTION =
    "On the console: Minecraft \u2192 Friends \u2192 LAN Games. Leave this window open.";

constexpr float PANEL_SPACE = 6.0f;  // points above and below the top panel's contents
constexpr float BOTTOM_SPACE = 4.0f; // points above and below the instruction
constexpr float COLUMN_GAP = 18.0f;  // points between the grid's columns
constexpr float ROW_GAP = 6.0f;      // points between the grid's rows
constexpr float ERROR_SPACE = 8.0f;  // points above the error line

std::string_view or_nothing(std::string_view text) {
  return text.empty() ? NOTHING : text;
}

// Green when every console can reach the server through tesk, amber when it is up over
// NetherNet alone (older consoles cannot join), red when it does not answer.
const ImVec4& dot_colour(const core::ServerView& view, const core::ServiceState& state) {
  if (state.reachable) return GREEN;
  return view.up ? AMBER : RED;
}

void grid_row(std::string_view name, auto&& draw_value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  label(name);
  ImGui::TableNextColumn();
  draw_value();
}

} // namespace

void draw_top_panel(const core::ServiceState& state, std::string_view server, const Theme& theme) {
  vertical_space(PANEL_SPACE, theme);

  // Title row: the heading at the left; at the right, laid out right to left, the dot, the
  // status word and the latency, each vertically centred on the heading.
  const float row_top = ImGui::GetCursorPosY();
  ImGui::PushFont(theme.heading);
  const float row_height = ImGui::GetTextLineHeight();
  label(TITLE);
  ImGui::PopFont();

  const auto view = core::server_view(state);
  const std::string_view word = view.word;
  const std::optional<std::string> latency =
      state.latency_ms ? std::optional(fmt::format("{} ms", *state.latency_ms)) : std::nullopt;
  const float item_top = row_top + (row_height - ImGui::GetTextLineHeight()) / 2.0f;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  float right = ImGui::GetWindowContentRegionMax().x;
  auto place_leftwards = [&](std::string_view text) {
    right -= text_size(text).x;
    ImGui::SetCursorPos(ImVec2(right, item_top));
    right -= gap;
  };
  place_leftwards(DOT);
  coloured_label(DOT, dot_colour(view, state));
  place_leftwards(word);
  label(word);
  if (latency) {
    place_leftwards(*latency);
    weak_label(*latency);
  }
  ImGui::SetCursorPosY(row_top + row_height + ImGui::GetStyle().ItemSpacing.y);

  weak_label(server);
  vertical_space(PANEL_SPACE, theme);
}

void draw_status_grid(const core::ServiceState& state, const Theme& theme) {
  // Cell padding counts on both sides of a cell, so half of each gap goes to either side.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                      ImVec2(theme.points(COLUMN_GAP) / 2.0f, theme.points(ROW_GAP) / 2.0f));
  const auto view = core::server_view(state);
  if (ImGui::BeginTable("status_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    grid_row("Players online",
             [&] { strong_label(fmt::format("{} / {}", view.players_online, view.players_max)); });
    grid_row("Consoles on this beacon", [&] { strong_label(fmt::format("{}", state.consoles)); });
    grid_row("Server", [&] { mono_label(or_nothing(view.name), theme); });
    grid_row("Version", [&] { mono_label(or_nothing(view.version), theme); });
    grid_row("Transport", [&] {
      mono_label(state.transport == core::Transport::unknown
                     ? NOTHING
                     : core::transport_name(state.transport),
                 theme);
    });
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_error_line(const core::ServiceState& state, const Theme& theme) {
  const auto error = core::server_view(state).error;
  if (!error) return;
  vertical_space(ERROR_SPACE, theme);
  ImGui::PushTextWrapPos(0.0f);
  coloured_label(*error, RED);
  ImGui::PopTextWrapPos();
}

void draw_bottom_panel(const Theme& theme) {
  vertical_space(BOTTOM_SPACE, theme);
  ImGui::PushTextWrapPos(0.0f);
  weak_label(INSTRUCTION);
  ImGui::PopTextWrapPos();
  vertical_space(BOTTOM_SPACE, theme);
}

float bottom_panel_height(const Theme& theme, float width) {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float space = std::max(theme.points(BOTTOM_SPACE), spacing);
  const float text =
      ImGui::CalcTextSize(INSTRUCTION.data(), INSTRUCTION.data() + INSTRUCTION.size(), false, width)
          .y;
  return space + text + space - spacing; // the spacing after the last item is not drawn
}

} // namespace tesk::app
