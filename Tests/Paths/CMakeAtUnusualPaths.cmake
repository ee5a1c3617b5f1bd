# cmake -DCORVANE_CMAKE_DIR=<repository>/cmake -P CMakeAtUnusualPaths.cmake
#
# Configures a tiny project on cmake/CorvanePaths.cmake in a folder whose name holds what users'
# paths may hold (spaces, non-ASCII letters, both quotes, $, a leading dash, glob characters): its
# glob of its own sources finds them, and the moc wrapper it makes, run on a fake moc that prints
# its arguments, passes on the project's own include folders, drops every other -I and passes the
# rest unchanged.
cmake_minimum_required(VERSION 3.25)

# A scratch folder of the user's own: whoever runs the tests may not write in the build folder.
set(temp "$ENV{TMPDIR}")
if(temp STREQUAL "")
  set(temp /tmp)
endif()
execute_process(COMMAND mktemp -d "${temp}/corvane-cmake-paths.XXXXXXXX"
  OUTPUT_VARIABLE WORK_DIR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no scratch folder could be made in ${temp}")
endif()
set(odd "${WORK_DIR}/-Progetti é ' \" $HOME `x` [ab]*?|& {c}")
set(source "${odd}/src -x")
set(build "${odd}/build [x]")
set(moc "${odd}/qt's bin/moc $1")
file(MAKE_DIRECTORY "${source}" "${build}" "${odd}/qt's bin")

file(WRITE "${moc}" "#!/bin/sh\nfor a do printf '%s\\n' \"$a\"; done\n")
file(CHMOD "${moc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${source}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(Tiny NONE)
include([==[${CORVANE_CMAKE_DIR}/CorvanePaths.cmake]==])
corvane_moc_wrapper(\"\${CMAKE_BINARY_DIR}/corvane-moc\" [==[${moc}]==] \"\${CMAKE_SOURCE_DIR}\" \"\${CMAKE_BINARY_DIR}\")
corvane_glob_literal(literal \"\${CMAKE_SOURCE_DIR}\")
file(GLOB_RECURSE found \"\${literal}/*.cpp\")
file(WRITE \"\${CMAKE_BINARY_DIR}/found.txt\" \"\${found}\")
")
file(WRITE "${source}/Sources/one 'x'.cpp" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tiny project did not configure at ${odd}:\n${output}")
endif()

file(READ "${build}/found.txt" found)
if(NOT found STREQUAL "${source}/Sources/one 'x'.cpp")
  message(FATAL_ERROR "the glob of the project's sources found [${found}] at ${odd}")
endif()

# Each case: the arguments given, then those moc must get (lists joined by "|" below).
set(arguments
  "-I${source}/Sources"
  "-I/usr/include/x86_64-linux-gnu/qt6/QtCore"
  "-I${build}/Tiny_autogen/include"
  "-I${source}x/beside the source"   # a sibling whose name starts like the source folder's
  "-I${odd}/src -x"                  # the source folder itself, not a folder inside it
  "-DNAME=a b"
  "--output-dep-filename"
  "${build}/moc out.cpp"
  "${source}/Header 'one'.h")
set(expected
  "-I${source}/Sources"
  "-I${build}/Tiny_autogen/include"
  "-DNAME=a b"
  "--output-dep-filename"
  "${build}/moc out.cpp"
  "${source}/Header 'one'.h")

execute_process(COMMAND "${build}/corvane-moc" ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the wrapper failed (${status}) at ${odd}:\n${errors}")
endif()
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE "\n" ";" received "${output}")
if(NOT received STREQUAL expected)
  list(JOIN expected "\n  " want)
  list(JOIN received "\n  " got)
  message(FATAL_ERROR "moc got\n  ${got}\ninstead of\n  ${want}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "the glob and the moc wrapper keep the project's folders at ${odd}")
