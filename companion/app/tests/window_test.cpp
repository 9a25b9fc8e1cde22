// The window drawn headless: what each frame shows for a given state, and how it reacts to
// the pointer.
#include "tesk/app/companion_app.hpp"

#include "fake_power.hpp"
#include "headless_imgui.hpp"
#include "tesk/core/diagnosis.hpp"
#include "tesk/core/service_handle.hpp"
#include "tesk/core/transport.hpp"
#include "tesk/platform/power.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tesk::app {
namespace {

using testing::Box;
using ::testing::HasSubstr;
using testing::HeadlessImGui;
using ::testing::Not;
using testing::PowerLog;

// Matched word for word, in the window and in the copied report, so a change of wording has to be
// made here too.
constexpr std::string_view HELD =
    "Sleep is being held off. Closing the lid may still override this.";
constexpr std::string_view MAY_SLEEP = "This PC may sleep, which will drop the console's session.";
// The platform's own texts (Windows or logind; power_linux_test checks the Linux ones name logind).
const std::string REFUSED(platform::power_texts().refused);
// Taken from the platform layer instead of being written out, because the wording differs between
// systems.
const std::string HOVER(platform::power_texts().asks);
constexpr std::string_view INSTRUCTION =
    "On the console: Minecraft \u2192 Friends \u2192 LAN Games. Leave this window open.";
constexpr int SETTLE_FRAMES = 3; // frames for sizes and scrolling to settle

// Holds a whole app over a headless display. A test writes the service state through publish() or
// sets the answers in power_, runs frames, and then checks the captured text, the drawn colours or
// the power counters. The app is created by the first frame() unless the test calls open(), so
// whatever is set up before that is already in place when the app first draws.
class Window : public ::testing::Test {
protected:
  explicit Window(ImVec2 display = ImVec2(520.0f, 440.0f)) : ui_(display) {}

  void open() {
    // The handle shares state_ with the test, which is how later publish() calls reach the running
    // app. The power requests refer to power_, so its answers can also be changed while the app
    // runs.
    app_.emplace(core::ServiceHandle::state_only(state_), "play.example.net:19132",
                 testing::fake_power(power_),
                 ProgramInfo{.version = "9.9.9", .system = "TestOS 1 (x64)"});
  }
  std::string frame() {
    if (!app_) open();
    return ui_.frame([this] { app_->update(ui_.theme()); });
  }
  // Returns the text of the last frame only. Use it before reading positions or scrolling; a
  // single frame() is enough where only the text matters.
  std::string settle() {
    std::string text;
    for (int i = 0; i < SETTLE_FRAMES; ++i)
      text = frame();
    return text;
  }
  void publish(auto change) { state_->update(change); }

  void add_log_lines(int first, int count) {
    publish([&](core::ServiceState& state) {
      for (int line = first; line < first + count; ++line)
        state.push_log(fmt::format("line {:03}", line));
    });
  }

  // The checkbox's square: the only framed widget in the window.
  [[nodiscard]] Box checkbox() const {
    // The square changes colour under the pointer, so the hovered colour is tried second. At least
    // one frame must have been drawn; if neither colour is found the test fails but goes on with
    // an empty box.
    auto box = ui_.drawn_in(ImGui::GetStyle().Colors[ImGuiCol_FrameBg]);
    if (!box) box = ui_.drawn_in(ImGui::GetStyle().Colors[ImGuiCol_FrameBgHovered]);
    EXPECT_TRUE(box.has_value());
    return box.value_or(Box{});
  }

  // Moves, presses and lets go, but runs no frame after letting go. The widget reacts to the
  // release, so the caller has to run the next frame() and can look at exactly the frame in which
  // the click takes effect.
  void click(ImVec2 where) {
    ui_.move_mouse(where);
    frame();
    ui_.io().MouseDown[0] = true;
    frame();
    ui_.io().MouseDown[0] = false;
  }

  HeadlessImGui ui_;
  std::shared_ptr<core::SharedState> state_ = std::make_shared<core::SharedState>();
  PowerLog power_;
  // Declared last so that it is destroyed first: closing the app still calls into power_ and needs
  // the ImGui context in ui_ and the state.
  std::optional<CompanionApp> app_;
};

TEST_F(Window, FirstFrameShowsTheInitialStateWithTheRequestAlreadyHeld) {
  const std::string text = frame();

  EXPECT_THAT(text, HasSubstr("tesk companion \u25CF unreachable\n"));
  EXPECT_THAT(text, HasSubstr("play.example.net:19132\n"));
  EXPECT_THAT(text, HasSubstr("| Players online | 0 / 0 |"));
  EXPECT_THAT(text, HasSubstr("| Consoles on this beacon | 0 |"));
  EXPECT_THAT(text, HasSubstr("| Server | \u2014 |"));
  EXPECT_THAT(text, HasSubstr("| Version | \u2014 |"));
  EXPECT_THAT(text, HasSubstr("[x] Keep this PC awake while the beacon runs"));
  EXPECT_THAT(text, HasSubstr(HELD));
  EXPECT_THAT(text, HasSubstr("Activity [ Copy report ]\nnothing yet\n"));
  EXPECT_THAT(text, HasSubstr(INSTRUCTION));
  // No latency is shown while the server is not reachable, not even a zero.
  EXPECT_THAT(text, Not(HasSubstr(" ms")));
  EXPECT_THAT(text, Not(HasSubstr(HOVER)));
  // The switch starts ticked, and the request is made before the status line is drawn, which is
  // why the very first frame can already say that sleep is held off.
  EXPECT_EQ(power_.full, 1);

  // Red only for the dot: no error line.
  const auto red = ui_.drawn_in(RED);
  ASSERT_TRUE(red.has_value());
  // The bounds cover everything red, so an error line further down would stretch them far beyond
  // one line's height.
  EXPECT_LT(red->height(), ImGui::GetFontSize());
  EXPECT_FALSE(ui_.drawn_in(GREEN).has_value());
}

// A measured latency and its text. Zero is a real measurement and must show as "0 ms" instead of
// being treated as unknown; the largest value checks that a wide text still fits left of the word.
struct Latency {
  std::uint64_t ms;
  const char* shown;
};

class WindowConnected : public Window, public ::testing::WithParamInterface<Latency> {};

TEST_P(WindowConnected, ShowsTheLatencyLeftOfTheWordAndTheGreenDotAtTheRightEdge) {
  publish([](core::ServiceState& state) {
    state.reachable = true;
    state.latency_ms = GetParam().ms;
    state.server_name = "Cube Craft";
    state.server_version = "1.21.50";
    state.players_online = 7;
    state.players_max = 40;
    state.consoles = 2;
  });
  const std::string text = settle();

  // The text comes in drawing order, not in screen order: the dot is drawn first and stands
  // rightmost, then the word to its left, then the latency to the left of both. The positions are
  // therefore checked separately below.
  EXPECT_THAT(text, HasSubstr(fmt::format("\u25CF connected {}\n", GetParam().shown)));
  EXPECT_THAT(text, HasSubstr("| Players online | 7 / 40 |"));
  EXPECT_THAT(text, HasSubstr("| Consoles on this beacon | 2 |"));
  EXPECT_THAT(text, HasSubstr("| Server | Cube Craft |"));
  EXPECT_THAT(text, HasSubstr("| Version | 1.21.50 |"));
  EXPECT_FALSE(ui_.drawn_in(RED).has_value());

  const auto dot = ui_.drawn_in(GREEN);
  ASSERT_TRUE(dot.has_value());
  // 520 is the fixture's default display width, so this is where the window's content ends.
  const float right_edge = 520.0f - ImGui::GetStyle().WindowPadding.x;
  EXPECT_NEAR(dot->max.x, right_edge, 3.0f);
  // The weak latency stands in the dot's row, left of it.
  const Box row{ImVec2(0.0f, dot->min.y - 4.0f), ImVec2(520.0f, dot->max.y + 4.0f)};
  // Limited to the dot's row because the instruction at the bottom uses the same weak colour and
  // would widen the bounds.
  const auto latency = ui_.drawn_in(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], row);
  ASSERT_TRUE(latency.has_value());
  // The word takes up the space just left of the dot, so the latency has to end before the point
  // one word's width from it.
  EXPECT_LT(latency->max.x, dot->min.x - ImGui::CalcTextSize("connected").x);
}

INSTANTIATE_TEST_SUITE_P(Latencies, WindowConnected,
                         ::testing::Values(Latency{0, "0 ms"}, Latency{38, "38 ms"},
                                           Latency{4000, "4000 ms"}));

TEST_F(Window, UnreachableAfterSuccessKeepsTheLastValuesAndShowsTheErrorInRed) {
  publish([](core::ServiceState& state) {
    state.server_name = "Cube Craft";
    state.server_version = "1.21.50";
    state.players_online = 7;
    state.players_max = 40;
    // The braces and percent signs would be replaced or misread if the message were ever used as a
    // format string; the test expects them unchanged.
    state.last_error = "probe timed out after 4 s: {} %s %n";
  });
  const std::string text = settle();

  EXPECT_THAT(text, HasSubstr("\u25CF unreachable\n"));
  EXPECT_THAT(text, Not(HasSubstr(" ms\n")));
  EXPECT_THAT(text, HasSubstr("| Players online | 7 / 40 |"));
  EXPECT_THAT(text, HasSubstr("| Server | Cube Craft |"));
  // Verbatim, after the keep-awake line and before the Activity list.
  const auto error = text.find("probe timed out after 4 s: {} %s %n\n");
  ASSERT_NE(error, std::string::npos);
  // Text offsets give the order of drawing: status line, then error, then the Activity heading.
  EXPECT_LT(text.find(HELD), error);
  EXPECT_LT(error, text.find("Activity"));

  // Red: the dot at the top and the error line well below it.
  const auto red = ui_.drawn_in(RED);
  ASSERT_TRUE(red.has_value());
  // One box spans both red things, so a height of more than four lines shows that the error is not
  // up beside the dot.
  EXPECT_GT(red->height(), 4.0f * ImGui::GetFontSize());
}

TEST_F(Window, EmptyNameOrVersionShowsADash) {
  struct Case {
    const char* name;
    const char* version;
    const char* server_row;
    const char* version_row;
  };
  // One field is empty at a time, to show that each row falls back to the dash on its own and
  // leaves the other row alone.
  for (const Case& c :
       {Case{"", "1.21.50", "| Server | \u2014 |", "| Version | 1.21.50 |"},
        Case{"Cube Craft", "", "| Server | Cube Craft |", "| Version | \u2014 |"}}) {
    publish([&](core::ServiceState& state) {
      state.reachable = true;
      state.latency_ms = 20;
      state.server_name = c.name;
      state.server_version = c.version;
    });
    const std::string text = frame();
    EXPECT_THAT(text, HasSubstr(c.server_row));
    EXPECT_THAT(text, HasSubstr(c.version_row));
  }
}

TEST_F(Window, StrongValuesAndTheColumnGap) {
  publish([](core::ServiceState& state) { state.consoles = 3; });
  settle();
  const auto strong = ui_.drawn_in(STRONG_TEXT);
  ASSERT_TRUE(strong.has_value());
  // The values column starts 18 points after the widest name.
  const float names_end =
      ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("Consoles on this beacon").x;
  // The leftmost strong vertex marks the edge of the values column. If the widest name ended at
  // 200, the values would have to start between 216 and 220.
  EXPECT_NEAR(strong->min.x - names_end, 18.0f, 2.0f);
}

TEST_F(Window, RefusedRequestShowsTheAmberLine) {
  // Set before the first frame(), which creates the app and makes the first request.
  power_.accept_full = false;
  power_.accept_fallback = false;
  const std::string text = frame();
  EXPECT_THAT(text, HasSubstr(REFUSED));
  EXPECT_TRUE(ui_.drawn_in(AMBER).has_value());
  // The next frame asks nothing (a refusal is asked again only after RETRY_AFTER_REFUSAL)
  // and still shows the refusal.
  EXPECT_THAT(frame(), HasSubstr(REFUSED));
  // Both requests were made in the first frame, one full and one fallback, and the second frame
  // added none.
  EXPECT_EQ(power_.full, 1);
  EXPECT_EQ(power_.fallback, 1);
}

TEST_F(Window, FullActivityListKeepsTheNewestLineInView) {
  add_log_lines(0, 200);
  std::string text = settle();
  // The capture includes lines scrolled out of view, so the text tells what the list holds and
  // only the scroll position tells what is visible.
  EXPECT_THAT(text, HasSubstr("line 000\n"));
  EXPECT_THAT(text, HasSubstr("line 199\n"));
  EXPECT_THAT(text, Not(HasSubstr("nothing yet")));
  auto scroll = ui_.scroll_of("activity");
  ASSERT_TRUE(scroll.has_value());
  EXPECT_GT(scroll->max, 0.0f);
  // Position equal to maximum means the view is at the end. The check that the maximum is above
  // zero comes first, since an unscrollable list would pass this one with 0 and 0.
  EXPECT_EQ(scroll->y, scroll->max);

  add_log_lines(200, 1); // pushes line 000 out of the list
  text = settle();
  EXPECT_THAT(text, Not(HasSubstr("line 000")));
  EXPECT_THAT(text, HasSubstr("line 200\n"));
  scroll = ui_.scroll_of("activity");
  EXPECT_EQ(scroll->y, scroll->max);
}

TEST_F(Window, ScrolledUpActivityStaysPutUntilScrolledBackToTheEnd) {
  add_log_lines(0, 100);
  settle();
  const auto activity = ui_.window_named("activity");
  ASSERT_TRUE(activity.has_value());

  // Dear ImGui sends the wheel to the window under the pointer, so the pointer has to be over the
  // list first.
  ui_.move_mouse(testing::centre(*activity));
  ui_.io().MouseWheel = 5.0f; // up
  frame();
  ui_.io().MouseWheel = 0.0f;
  settle();
  const auto scrolled_up = ui_.scroll_of("activity");
  ASSERT_TRUE(scrolled_up.has_value());
  // Stops here if the wheel did not move the view away from the end, as the checks below would
  // then prove nothing.
  ASSERT_LT(scrolled_up->y, scrolled_up->max);

  add_log_lines(100, 3);
  settle();
  const auto after = ui_.scroll_of("activity");
  EXPECT_EQ(after->y, scrolled_up->y);     // the view did not move
  EXPECT_GT(after->max, scrolled_up->max); // though the list grew

  // Far more than the list's length; the scroll position is clamped to its maximum.
  ui_.io().MouseWheel = -1000.0f; // back to the end
  frame();
  ui_.io().MouseWheel = 0.0f;
  settle();
  // Being back at the end is not enough: lines added afterwards must be followed again, so the
  // maximum has to grow and the position with it.
  add_log_lines(103, 3);
  settle();
  const auto following = ui_.scroll_of("activity");
  EXPECT_GT(following->max, after->max);
  EXPECT_EQ(following->y, following->max);
}

TEST_F(Window, EmptyActivityShowsNothingYet) {
  EXPECT_THAT(settle(), HasSubstr("Activity [ Copy report ]\nnothing yet\n"));
  // A single line is enough to replace the placeholder, directly under the heading.
  add_log_lines(0, 1);
  const std::string text = frame();
  EXPECT_THAT(text, HasSubstr("Activity [ Copy report ]\nline 000\n"));
  EXPECT_THAT(text, Not(HasSubstr("nothing yet")));
}

TEST_F(Window, HoverTextOnlyWhileThePointerRestsOnTheSwitch) {
  EXPECT_THAT(settle(), Not(HasSubstr(HOVER)));

  // The square's position comes from the frames drawn just before. After the move one frame is run
  // unread, and the text is taken from the next.
  ui_.move_mouse(testing::centre(checkbox()));
  frame();
  EXPECT_THAT(frame(), HasSubstr(HOVER));

  // Near the bottom left corner: still inside the 440-point display, but well away from the
  // switch.
  ui_.move_mouse(ImVec2(10.0f, 430.0f));
  frame();
  const std::string text = frame();
  EXPECT_THAT(text, Not(HasSubstr(HOVER)));
  EXPECT_THAT(text, HasSubstr(HELD)); // the status line stays
}

TEST_F(Window, ClearingTheSwitchReleasesOnceAndTickingWaitsForTheNextFrame) {
  settle();
  // Read once with the pointer elsewhere and used for both clicks, as the switch keeps its place
  // whether ticked or not.
  const ImVec2 box = testing::centre(checkbox());

  // The frame that sees the click already draws the cleared box and its status (the hover
  // text ends the text capture, so the status is read from the switch itself).
  click(box);
  // This is the frame that sees the button let go. Clearing the switch releases the request within
  // it.
  EXPECT_THAT(frame(), HasSubstr("[ ] Keep this PC awake"));
  EXPECT_EQ(app_->keep_awake().status(), PowerStatus::NotRequested);
  EXPECT_EQ(power_.release, 1);
  // A held request is repeated every frame, so the count depends on how many frames have run; it
  // is noted here and compared with later values instead of a fixed number.
  const int full_requests = power_.full;
  ui_.move_mouse_away();
  // The pointer has to be gone before the status line can be read from the text, since the hover
  // text cuts the capture short.
  EXPECT_THAT(settle(), HasSubstr(MAY_SLEEP));
  EXPECT_EQ(power_.full, full_requests); // off: no more requests
  EXPECT_EQ(power_.release, 1);

  click(box);
  EXPECT_THAT(frame(), HasSubstr("[x] Keep this PC awake"));
  EXPECT_EQ(app_->keep_awake().status(), PowerStatus::NotRequested); // until the next frame
  EXPECT_EQ(power_.full, full_requests);
  ui_.move_mouse_away();
  EXPECT_THAT(frame(), HasSubstr(HELD));
  // Exactly one frame has run since the box was ticked, hence one more request. Ticking releases
  // nothing.
  EXPECT_EQ(power_.full, full_requests + 1);
  EXPECT_EQ(power_.release, 1);
}

TEST_F(Window, ClosingReleasesTheRequestOnlyWhenTheSwitchIsOn) {
  frame();
  // The service, and with it its hold on the state, is gone by the time of the release.
  long state_holders = -1;
  // Runs inside the release call, the only moment at which the order of destruction can be seen.
  // The start value of -1 would remain if no release came.
  power_.on_release = [this, &state_holders] { state_holders = state_.use_count(); };
  app_.reset();
  EXPECT_EQ(power_.release, 1);
  // Had the service still been alive during the release, its share of the state would make this 2.
  EXPECT_EQ(state_holders, 1); // the test's own reference only

  PowerLog off;
  // Resets the counters, and drops the callback that refers to a local variable of this test. The
  // first app is already gone, and the next one uses the same power_ object.
  power_ = off;
  open();
  settle();
  click(testing::centre(checkbox()));
  frame();
  ASSERT_EQ(power_.release, 1);
  app_.reset();
  // Still the one release from clearing the switch; closing adds no second.
  EXPECT_EQ(power_.release, 1);
}

class NarrowWindow : public Window {
protected:
  // Narrow enough to wrap the instruction; tall enough for every row of the status grid.
  NarrowWindow() : Window(ImVec2(420.0f, HEIGHT)) {}
  // A static constant, so it can already be used in the constructor's call to the base class.
  static constexpr float HEIGHT = 360.0f;
};

TEST_F(NarrowWindow, InstructionWrapsInsideTheBottomPanel) {
  add_log_lines(0, 50);
  settle();
  const float line = ImGui::GetFontSize();
  // The lowest four lines of the window: with a 16-point font, y from 296 to 360. This keeps weak
  // text higher up out of the measurement.
  const Box bottom_band{ImVec2(0.0f, HEIGHT - 4.0f * line), ImVec2(420.0f, HEIGHT)};
  const auto instruction =
      ui_.drawn_in(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], bottom_band);
  ASSERT_TRUE(instruction.has_value());
  EXPECT_GT(instruction->height(), 1.5f * line); // two lines or more
  EXPECT_LE(instruction->max.y, HEIGHT);
  EXPECT_LE(instruction->max.x, 420.0f);

  // The Activity list ends above the instruction.
  const auto activity = ui_.window_named("activity");
  ASSERT_TRUE(activity.has_value());
  // With 50 lines the list would like more room than there is, so it has to give way to the
  // wrapped instruction and scroll instead of running under it.
  EXPECT_LT(activity->max.y, instruction->min.y);
}

// The state of a server that answered the probe (or not) and /v1/join (or not).
void serve(core::ServiceState& state, bool raknet, bool nethernet) {
  // The pong and the join status carry different names, versions and player counts (7 / 40 against
  // 3 / 12), so a test can tell from the rows which of the two sources the window used.
  state.probed = true;
  state.reachable = raknet;
  if (raknet) state.latency_ms = 20;
  state.server_name = "Cube Craft"; // from an earlier pong when not reachable now
  state.server_version = "1.21.50";
  state.players_online = 7;
  state.players_max = 40;
  // Set even when NetherNet answers, so that tests can check whether the window still shows the
  // failed probe.
  if (!raknet) state.last_error = "probe timed out";
  state.nethernet = nethernet;
  if (nethernet)
    state.join_status = proto::JoinStatus{"Nether Craft", 2193, "1.26.51", "L", 3, 12, 0};
  // Comes last because it works from the answers filled in above. What it notes outlasts them: a
  // test may clear the flags afterwards and still see the transport.
  core::note_transport(state);
}

// `what` becomes the test's name and `row` is the expected value in the Transport row.
struct RakNetAnswers {
  const char* what;
  bool nethernet;
  const char* row;
};

class WindowRakNet : public Window, public ::testing::WithParamInterface<RakNetAnswers> {};

TEST_P(WindowRakNet, ShowsThePongAsBeforeAndOneRowNamingTheTransports) {
  publish([](core::ServiceState& state) { serve(state, true, GetParam().nethernet); });
  const std::string text = settle();
  EXPECT_THAT(text, HasSubstr("\u25CF connected 20 ms\n"));
  EXPECT_THAT(text, HasSubstr("| Players online | 7 / 40 |"));
  EXPECT_THAT(text, HasSubstr("| Server | Cube Craft |"));
  // Matched across the line break, which also checks that Transport comes directly below Version.
  EXPECT_THAT(text,
              HasSubstr(fmt::format("| Version | 1.21.50 |\n| Transport | {} |", GetParam().row)));
  // When both sides answer, the pong wins: the name from the join status must not appear.
  EXPECT_THAT(text, Not(HasSubstr("Nether Craft")));
  EXPECT_THAT(text, Not(HasSubstr("RakNet only")));
  EXPECT_FALSE(ui_.drawn_in(RED).has_value());
  EXPECT_TRUE(ui_.drawn_in(GREEN).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowRakNet,
                         ::testing::Values(RakNetAnswers{"raknet_only", false, "RakNet"},
                                           RakNetAnswers{"both", true, "RakNet and NetherNet"}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(Window, NetherNetOnlyServerIsUpWithItsJoinStatusAndSaysWhyConsolesCannotJoin) {
  // The failed probe leaves its pong values and error in the state, and the window has to prefer
  // the join status over all of them.
  publish([](core::ServiceState& state) { serve(state, false, true); });
  const std::string text = settle();
  EXPECT_THAT(text, HasSubstr("tesk companion \u25CF up over NetherNet\n"));
  EXPECT_THAT(text, HasSubstr("| Players online | 3 / 12 |"));
  EXPECT_THAT(text, HasSubstr("| Server | Nether Craft |"));
  EXPECT_THAT(text, HasSubstr("| Version | 1.26.51 |\n| Transport | NetherNet |"));
  EXPECT_THAT(text, HasSubstr(std::string(core::NETHERNET_ONLY_NOTE)));
  EXPECT_THAT(text, Not(HasSubstr("unreachable")));
  // The error is in the state but stays hidden, because the server is up; the explanation takes
  // its place.
  EXPECT_THAT(text, Not(HasSubstr("probe timed out")));
  EXPECT_THAT(text, HasSubstr("server speaks NetherNet only"));

  // An amber dot at the top right, no green; red for the explanation below the grid only.
  const auto dot = ui_.drawn_in(AMBER);
  ASSERT_TRUE(dot.has_value());
  EXPECT_LT(dot->height(), ImGui::GetFontSize());
  EXPECT_NEAR(dot->max.x, 520.0f - ImGui::GetStyle().WindowPadding.x, 3.0f);
  EXPECT_FALSE(ui_.drawn_in(GREEN).has_value());
  const auto red = ui_.drawn_in(RED);
  ASSERT_TRUE(red.has_value());
  // The topmost red vertex lies more than four lines below the dot, so nothing in the title row or
  // the first rows is red.
  EXPECT_GT(red->min.y, dot->max.y + 4.0f * ImGui::GetFontSize());
}

TEST_F(Window, TransportRowShowsADashUntilKnownAndTheLastKnownWhenTheServerIsDown) {
  EXPECT_THAT(frame(), HasSubstr("| Version | \u2014 |\n| Transport | \u2014 |"));
  publish([](core::ServiceState& state) {
    serve(state, false, true);
    // Changed after serve() has noted the transport, and nothing notes it again. The row therefore
    // has to come from what was remembered, not from the current answers.
    state.nethernet = false; // then neither side answers
    state.join_status.reset();
  });
  const std::string text = settle();
  EXPECT_THAT(text, HasSubstr("\u25CF unreachable\n"));
  EXPECT_THAT(text, HasSubstr("| Transport | NetherNet |"));
  EXPECT_THAT(text, HasSubstr("probe timed out\n"));
}

TEST_F(Window, SearchesRowSaysNoneYetThenHowManyConsolesAndWhenTheLastOneSearched) {
  EXPECT_THAT(frame(), HasSubstr("| Transport | \u2014 |\n| Searches from consoles | none yet |"));
  const auto now = std::chrono::steady_clock::now();
  publish([&](core::ServiceState& state) {
    // Two consoles, last heard 9 s and 3 s ago. The row counts the entries, not the 5 and 2 in
    // them, and takes the most recent time: "2 consoles, last 3 s ago".
    state.searches = {{"192.168.1.20", 5, now - std::chrono::seconds(9)},
                      {"192.168.1.21", 2, now - std::chrono::seconds(3)}};
    state.push_log(core::search_line("192.168.1.20"));
    state.push_log(core::search_line("192.168.1.21"));
  });
  const std::string text = settle();
  EXPECT_THAT(text, HasSubstr("| Searches from consoles | 2 consoles, last 3 s ago |"));
  EXPECT_THAT(text,
              HasSubstr("Activity [ Copy report ]\nconsole 192.168.1.20 is searching for games\n"
                        "console 192.168.1.21 is searching for games\n"));
  // The rows the window had before keep their order above the new one.
  EXPECT_THAT(text, HasSubstr("| Players online | 0 / 0 |\n| Consoles on this beacon | 0 |\n"
                              "| Server | \u2014 |\n| Version | \u2014 |\n| Transport | \u2014 |\n"
                              "| Searches from consoles |"));
}

TEST_F(Window, HoveringTheSearchesShowsThisPcsAddresses) {
  publish([](core::ServiceState& state) {
    // One ordinary adapter and one virtual; only the second gets ", virtual" after its name in the
    // hover text.
    state.pc_addresses = {
        {asio::ip::make_address_v4("192.168.1.10"), "Wi-Fi", true, false},
        {asio::ip::make_address_v4("172.20.16.1"), "vEthernet (WSL)", false, true}};
  });
  const std::string expected =
      "This PC: 192.168.1.10 (Wi-Fi), 172.20.16.1 (vEthernet (WSL), virtual)";
  EXPECT_THAT(settle(), Not(HasSubstr(expected)));
  // Look for the value under the pointer, row by row across the values column.
  bool shown = false;
  // The value's exact place is left open. Steps of 3 points down are smaller than a line of text,
  // so no row is skipped. At most 100 heights times 13 columns are tried, one frame each, and the
  // search ends at the first hit.
  for (float y = 0.0f; y < 300.0f && !shown; y += 3.0f) {
    for (float x = 150.0f; x < 400.0f && !shown; x += 20.0f) {
      ui_.move_mouse(ImVec2(x, y));
      shown = frame().find(expected) != std::string::npos;
    }
  }
  EXPECT_TRUE(shown) << "no tooltip with the PC's addresses anywhere over the grid";
  ui_.move_mouse_away();
  // The text must go away again with the pointer, not just appear once.
  EXPECT_THAT(frame(), Not(HasSubstr(expected)));
}

TEST_F(Window, CopyReportPutsThisFramesReportIntoTheClipboardOncePerClick) {
  publish([](core::ServiceState& state) {
    state.reachable = true;
    state.latency_ms = 7;
    state.probed = true;
    state.server_name = "tesk world";
    state.server_address = asio::ip::udp::endpoint(asio::ip::make_address("203.0.113.5"), 19132);
    state.push_log("console 192.168.1.20 joining over NetherNet");
    // Holds both kinds of text the report must leave out. The address becomes "[address removed]"
    // and the ICE password attribute "[SDP removed]", while the console's private address in the
    // line before is kept.
    state.push_log("answer from 198.51.100.7 was a=ice-pwd:secretsecret");
  });
  EXPECT_THAT(settle(), HasSubstr("Activity [ Copy report ]\nconsole 192.168.1.20 joining"));
  // The button stands at the right end of the heading's line, above the list.
  const auto button = ui_.drawn_in(ImGui::GetStyle().Colors[ImGuiCol_Button]);
  ASSERT_TRUE(button.has_value());
  const auto activity = ui_.window_named("activity");
  ASSERT_TRUE(activity.has_value());
  EXPECT_LE(button->max.y, activity->min.y);
  EXPECT_GT(button->min.x, 520.0f / 2.0f);
  EXPECT_LE(button->max.x, 520.0f);

  ui_.move_mouse(testing::centre(*button));
  settle();
  EXPECT_TRUE(ui_.copied().empty()) << "hovering copies nothing";
  click(testing::centre(*button));
  frame(); // the release
  // Both the frame's text capture and real copies go through the same clipboard function; copied()
  // holds only the latter. Stopping here on a wrong count also keeps front() from being called on
  // an empty list.
  ASSERT_EQ(ui_.copied().size(), 1U);
  const std::string& report = ui_.copied().front();
  EXPECT_THAT(report, HasSubstr("tesk report: tesk 9.9.9 on TestOS 1 (x64)\n"
                                "Server: play.example.net:19132 at 203.0.113.5:19132\n"
                                "Status: connected (7 ms)\n"));
  EXPECT_THAT(report, HasSubstr("Server name: tesk world\n"));
  // The report repeats the window's own status sentence after the state of the switch.
  EXPECT_THAT(report, HasSubstr(fmt::format("Keep awake: on; {}\n", HELD)));
  EXPECT_THAT(report, HasSubstr("Activity (2 lines):\n"
                                "  console 192.168.1.20 joining over NetherNet\n"
                                "  answer from [address removed] was [SDP removed]\n"));
  EXPECT_THAT(report, Not(HasSubstr("secretsecret")));
  EXPECT_THAT(report, Not(HasSubstr("198.51.100.7")));

  // Three more frames with the pointer still on the button, to show that the copy belongs to the
  // click and not to each frame after it.
  settle();
  EXPECT_EQ(ui_.copied().size(), 1U) << "one copy per click";
}

TEST(Theme, FontsCarryTheGlyphsTheWindowUses) {
  HeadlessImGui ui;
  // The dot, the dash, the arrow and the replacement character. The lookup without fallback
  // matters: the ordinary one returns a substitute glyph for an unknown character, so the check
  // could not fail.
  for (const ImWchar glyph : {ImWchar{0x25CF}, ImWchar{0x2014}, ImWchar{0x2192}, ImWchar{0xFFFD}}) {
    EXPECT_NE(ui.theme().body->FindGlyphNoFallback(glyph), nullptr) << std::hex << glyph;
    EXPECT_NE(ui.theme().heading->FindGlyphNoFallback(glyph), nullptr) << std::hex << glyph;
  }
  // The mono font is held to fewer glyphs: neither the status dot nor the arrow is asked of it.
  for (const ImWchar glyph : {ImWchar{0x2014}, ImWchar{0xFFFD}})
    EXPECT_NE(ui.theme().mono->FindGlyphNoFallback(glyph), nullptr) << std::hex << glyph;
  EXPECT_GT(ui.theme().heading->FontSize, ui.theme().body->FontSize);
}

} // namespace
} // namespace tesk::app
