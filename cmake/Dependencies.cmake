# Finds the libraries tesk builds on and exposes each as one imported target:
#   tesk::asio  standalone Asio (header-only, C++20 coroutines)
#   spdlog::spdlog, fmt::fmt
#   nlohmann_json::nlohmann_json  JSON (header-only)
#   CURL::libcurl                 HTTP client (not on Windows, which has WinHTTP)
find_package(Threads REQUIRED)

# The mingw-w64 cross build brings its own copies (cmake/windows/ThirdParty.cmake).
if(TESK_WINDOWS_DEPS)
  include(windows/ThirdParty)
endif()

# Asio: vcpkg ships a CMake config, Debian only the headers.
find_package(asio CONFIG QUIET)
add_library(tesk_asio INTERFACE)
add_library(tesk::asio ALIAS tesk_asio)
if(TARGET asio::asio)
  target_link_libraries(tesk_asio INTERFACE asio::asio)
else()
  find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
  target_include_directories(tesk_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
endif()
target_compile_definitions(tesk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio 1.22 recognises clang's co_await only through the old coroutines-TS macro.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_definitions(tesk_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
target_link_libraries(tesk_asio INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(tesk_asio INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(tesk_asio INTERFACE ws2_32 mswsock)
endif()

if(NOT TARGET spdlog::spdlog)
  find_package(fmt CONFIG REQUIRED)
  find_package(spdlog CONFIG REQUIRED)
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
endif()
if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()

if(TESK_BUILD_TESTS AND NOT TARGET GTest::gtest)
  find_package(GTest CONFIG REQUIRED)
endif()
if(TESK_BUILD_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()
