# tesk_warnings(target): the project's warning set, as errors when TESK_WARNINGS_AS_ERRORS is on.
function(tesk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O2 and above reports overlapping memcpy inside std::string's own
    # operator+ (GCC bug 105651), a false alarm on any string concatenation.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TESK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
