# Dear ImGui for the window, over GLFW and OpenGL 3:
#   tesk_imgui           the library: a CMake package where there is one (vcpkg), else the
#                        distribution's
#   tesk-imgui-backends  its GLFW and OpenGL 3 backends
# Included from the folder that uses them; the loader patch is written to that folder's build tree.
if(NOT TARGET glfw) # the Windows cross build compiles GLFW itself
  find_package(glfw3 3.3 REQUIRED)
endif()
find_package(OpenGL REQUIRED)

# Dear ImGui: a CMake package where there is one (vcpkg), else the distribution's library.
find_package(imgui CONFIG QUIET)
add_library(tesk_imgui INTERFACE)
if(TARGET imgui::imgui)
  target_link_libraries(tesk_imgui INTERFACE imgui::imgui)
else()
  find_library(IMGUI_LIBRARY imgui REQUIRED)
  find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  target_include_directories(tesk_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR})
  find_library(STB_LIBRARY stb REQUIRED) # Debian's static Dear ImGui uses the shared stb
  target_link_libraries(tesk_imgui INTERFACE ${IMGUI_LIBRARY} ${STB_LIBRARY})
endif()

# The GLFW and OpenGL 3 backends, built from the sources Dear ImGui ships. vcpkg's imgui
# package has them built in already (its features glfw-binding and opengl3-binding).
if(TARGET imgui::imgui AND NOT IMGUI_INCLUDE_DIR)
  add_library(tesk-imgui-backends INTERFACE)
  target_link_libraries(tesk-imgui-backends INTERFACE tesk_imgui glfw OpenGL::GL)
else()
  set(TESK_IMGUI_BACKENDS_DIR "/usr/share/doc/libimgui-dev/examples/backends" CACHE PATH
      "Folder with Dear ImGui's imgui_impl_glfw.cpp and imgui_impl_opengl3.cpp")
  add_library(tesk-imgui-backends STATIC
    ${TESK_IMGUI_BACKENDS_DIR}/imgui_impl_glfw.cpp
    ${TESK_IMGUI_BACKENDS_DIR}/imgui_impl_opengl3.cpp)
  if(IMGUI_INCLUDE_DIR)
    target_include_directories(tesk-imgui-backends SYSTEM PUBLIC ${IMGUI_INCLUDE_DIR}/backends)
    # Dear ImGui 1.86's OpenGL loader stores 54 function pointers into an array declared with 53
    # (the union around it has room for 54). A copy with the right size, found first, keeps that
    # write inside the array.
    set(loader ${IMGUI_INCLUDE_DIR}/backends/imgui_impl_opengl3_loader.h)
    file(READ ${loader} loader_text)
    if(loader_text MATCHES "GL3WglProc ptr\\[53\\];")
      string(REPLACE "GL3WglProc ptr[53];" "GL3WglProc ptr[54];" loader_text "${loader_text}")
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/imgui_loader.tmp "${loader_text}")
      configure_file(${CMAKE_CURRENT_BINARY_DIR}/imgui_loader.tmp
        ${CMAKE_CURRENT_BINARY_DIR}/imgui_loader/imgui_impl_opengl3_loader.h COPYONLY)
      target_include_directories(tesk-imgui-backends BEFORE PRIVATE
        ${CMAKE_CURRENT_BINARY_DIR}/imgui_loader)
    endif()
  endif()
  target_link_libraries(tesk-imgui-backends PUBLIC tesk_imgui glfw OpenGL::GL ${CMAKE_DL_LIBS})
endif()
