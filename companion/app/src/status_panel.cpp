// The top panel, the status grid, the error line and the bottom panel.
#include "tesk/app/panels.hpp"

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

std::string_view or_nothing(const std::string& text) {
  return text.empty() ? NOTHING : std::string_view(text);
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

  const std::string_view word = state.reachable ? "connected" : "unreachable";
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
  coloured_label(DOT, state.reachable ? GREEN : RED);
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
  if (ImGui::BeginTable("status_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    grid_row("Players online", [&] {
      strong_label(fmt::format("{} / {}", state.players_online, state.players_max));
    });
    grid_row("Consoles on this beacon", [&] { strong_label(fmt::format("{}", state.consoles)); });
    grid_row("Server", [&] { mono_label(or_nothing(state.server_name), theme); });
    grid_row("Version", [&] { mono_label(or_nothing(state.server_version), theme); });
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_error_line(const core::ServiceState& state, const Theme& theme) {
  if (!state.last_error) return;
  vertical_space(ERROR_SPACE, theme);
  ImGui::PushTextWrapPos(0.0f);
  coloured_label(*state.last_error, RED);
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
