// Labels in the window's text styles. Outside text is always drawn verbatim, never formatted.
#pragma once

#include "tesk/app/theme.hpp"

#include <imgui.h>

#include <string_view>

namespace tesk::app {

inline void label(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

inline void coloured_label(std::string_view text, const ImVec4& colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  label(text);
  ImGui::PopStyleColor();
}

inline void weak_label(std::string_view text) {
  coloured_label(text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
}

inline void strong_label(std::string_view text) {
  coloured_label(text, STRONG_TEXT);
}

inline void mono_label(std::string_view text, const Theme& theme) {
  ImGui::PushFont(theme.mono);
  label(text);
  ImGui::PopFont();
}

inline ImVec2 text_size(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

// `points` of empty space before the next item, counting the item spacing that follows.
inline void vertical_space(float points, const Theme& theme) {
  const float extra = theme.points(points) - ImGui::GetStyle().ItemSpacing.y;
  ImGui::Dummy(ImVec2(0.0f, extra > 0.0f ? extra : 0.0f));
}

} // namespace tesk::app
