# Shared compile settings and source globbing for every Corvane target.

function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# corvane_glob(<out-var> <dir> [EXCLUDE <regex>...]): every .cpp/.c/.h under dir.
function(corvane_glob out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
    "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# corvane_library(<name> <dir> [EXCLUDE ...] [LINK ...] [QT]): a static library of every source under dir.
function(corvane_library name dir)
  cmake_parse_arguments(ARG "QT" "" "EXCLUDE;LINK" ${ARGN})
  corvane_glob(srcs "${dir}" EXCLUDE ${ARG_EXCLUDE})
  if(NOT srcs)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet.\n")
    list(APPEND srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  corvane_warnings(${name})
endfunction()
