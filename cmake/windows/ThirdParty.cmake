# The libraries of the mingw-w64 cross build, from the folder that scripts/windows-deps.sh
# prepares (TESK_WINDOWS_DEPS). Defines the same targets that the native builds find:
#   Asio (through ASIO_INCLUDE_DIR), fmt::fmt and spdlog::spdlog   header-only, Debian's headers
#   nlohmann_json::nlohmann_json                                    header-only, Debian's headers
#   GTest::gtest, GTest::gtest_main, GTest::gmock                   built from /usr/src/googletest
#   glfw                                                            built from Debian's glfw3 source
#   imgui::imgui                                                    Debian's imgui source
set(deps ${TESK_WINDOWS_DEPS})
foreach(needed include/asio.hpp include/spdlog/spdlog.h include/fmt/format.h include/nlohmann/json.hpp
        imgui/imgui.cpp glfw/CMakeLists.txt)
  if(NOT EXISTS ${deps}/${needed})
    message(FATAL_ERROR "${deps}/${needed} is missing: run scripts/windows-deps.sh ${deps}")
  endif()
endforeach()

# --- header-only libraries: the folder holds nothing else, so glibc's headers stay out.
set(ASIO_INCLUDE_DIR ${deps}/include CACHE PATH "Asio headers (cross build)" FORCE)

add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS SPDLOG_FMT_EXTERNAL
  INTERFACE_LINK_LIBRARIES fmt::fmt)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include)

# --- GoogleTest, from Debian's googletest sources.
if(TESK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
endif()

# --- GLFW with its own CMake, and Dear ImGui with the same backends as on Linux.
if(TESK_BUILD_APP)
  set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
  set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
  add_subdirectory(${deps}/glfw ${CMAKE_BINARY_DIR}/_deps/glfw EXCLUDE_FROM_ALL)

  # Dear ImGui itself, laid out like Debian's libimgui-dev; the app builds the backends
  # from the folder named here.
  set(imgui_dir ${deps}/imgui)
  add_library(tesk_imgui_windows STATIC
    ${imgui_dir}/imgui.cpp
    ${imgui_dir}/imgui_draw.cpp
    ${imgui_dir}/imgui_tables.cpp
    ${imgui_dir}/imgui_widgets.cpp)
  target_include_directories(tesk_imgui_windows SYSTEM PUBLIC ${imgui_dir})
  target_link_libraries(tesk_imgui_windows PUBLIC imm32)
  target_compile_options(tesk_imgui_windows PRIVATE -w) # not our code: its warnings are noise
  add_library(imgui::imgui ALIAS tesk_imgui_windows)
  set(IMGUI_INCLUDE_DIR ${imgui_dir} CACHE PATH "Dear ImGui's headers (cross build)" FORCE)
  set(TESK_IMGUI_BACKENDS_DIR ${imgui_dir}/backends CACHE PATH
    "Folder with Dear ImGui's imgui_impl_glfw.cpp and imgui_impl_opengl3.cpp" FORCE)
endif()

# Tests run under Wine: a wrapper that gives it the prefix in this build folder and turns the
# CRLF line ends of Windows' text-mode streams back into LF for CTest and test discovery.
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
