# Shared compile settings and source globbing for every Corvane target.
#
# Build time (CI builds everything on two cores, see scripts/ci-time):
#
# - Unity builds. Each target's sources are compiled in batches: the .cpp files of one folder, at
#   most CORVANE_UNITY_BATCH_SIZE of them in name order, become one translation unit, so headers
#   are parsed and templates instantiated once per batch instead of once per file. Batches never
#   mix folders, so a file added in one folder only regroups that folder. Files of a batch share
#   one scope: file-local helpers (anonymous namespaces, `static` functions, constants, types)
#   need names distinct within their target, and a .cpp file has no `using namespace` at file
#   scope and no macro it does not #undef. A file that cannot live with that (say it must define
#   a macro before a system header) is compiled on its own: add it to CORVANE_UNITY_SKIP below,
#   or next to its target write
#     set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#   -DCORVANE_UNITY_BUILD=OFF builds file by file (quicker to rebuild after editing one file).
# - Links with lld (scripts/setup installs it) when the compiler takes it.
# - Precompiled headers, for the targets that gain from one: the UI precompiles Qt Widgets and
#   the standard headers (a tenth off its compile). With unity batches, precompiling the
#   standard, JSON or GoogleTest headers for the engines, the model, the tests or the benchmarks
#   measured no gain (each batch parses its headers once anyway, and loading a precompiled
#   header with debug information costs about what parsing saves), so they take none; a target
#   that grows heavier headers can ask for a kind (corvane_library PCH <kind>, or
#   corvane_precompile). -DCORVANE_PRECOMPILED_HEADERS=OFF turns them off.

option(CORVANE_UNITY_BUILD "Compile each folder's sources in batches (unity build)" ON)
option(CORVANE_LLD "Link with lld where the compiler can (links several times faster than ld.bfd)" ON)
set(CORVANE_UNITY_BATCH_SIZE 16 CACHE STRING "Most .cpp files of one folder in one unity translation unit")
option(CORVANE_PRECOMPILED_HEADERS "Precompile the headers of the targets that ask for it (the UI's Qt)" ON)
# Every test and benchmark program links the whole engine stack statically: with debug information
# each is 100-200 MB, several gigabytes in all. They keep their symbols (backtraces name functions)
# and drop the line tables unless asked; the libraries and the programs we ship keep theirs.
option(CORVANE_TEST_DEBUG_INFO "Keep debug information in test and benchmark programs" OFF)

if(CORVANE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" CORVANE_COMPILER_TAKES_LLD)
  if(CORVANE_COMPILER_TAKES_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# corvane_test_program(<target>): link options of a test or benchmark program.
function(corvane_test_program target)
  if(NOT CORVANE_TEST_DEBUG_INFO)
    target_link_options(${target} PRIVATE "LINKER:--strip-debug")
  endif()
endfunction()

# corvane_link_whole(<target> <library>): links the static library whole (every object of it, so
# that what registers itself from a file of its own is kept), in place of the target's plain link
# to it if it has one (CMake takes no library both ways). Through CMake's WHOLE_ARCHIVE feature,
# which writes the archive as a link item, quoted once: as a link option its path was quoted twice
# and one holding $ reached the linker changed.
function(corvane_link_whole target library)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(libraries)
    list(REMOVE_ITEM libraries ${library})
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${libraries})
  endif()
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# corvane_test_code(<target>): the compile options of test code (the test programs, their support
# library and the fuzz targets' replay build; not the benchmarks, whose figures need the product's
# optimisation). CI compiles it at -Og: test units take 0.57-0.84 of their processor time at -O2,
# and the tests' own code is not what they measure. Inline product functions compiled in both a test
# and a library object behave the same at either level; the linker keeps one copy. GCC's
# maybe-uninitialized analysis sees too little of the flow at -Og and flags std::stop_source's own
# destructor in tests that make one, so that warning is left to the -O2 builds of the same code.
function(corvane_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:CI>:-Og>
    $<$<AND:$<CONFIG:CI>,$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized>)
endfunction()

# moc reads a header's #includes only for the macros and moc-only declarations in them; Qt's and the
# system's headers hold none our classes need, yet following them cost about a second a header
# (the interface's 91: 104 s of processor time, 6 s without them, the generated code the same).
# So moc runs through a wrapper that passes on only the project's own include folders.
include("${CMAKE_CURRENT_LIST_DIR}/CorvanePaths.cmake")
get_target_property(CORVANE_MOC Qt6::moc LOCATION)
set(CORVANE_MOC_WRAPPER "${CMAKE_BINARY_DIR}/corvane-moc")
corvane_moc_wrapper("${CORVANE_MOC_WRAPPER}" "${CORVANE_MOC}" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")

# corvane_automoc(<target> [IF_NEEDED]): runs moc on the target's sources, through the wrapper.
# IF_NEEDED (the test and benchmark programs, where few files declare Qt classes): only when a
# source declares one, sparing the others moc's scan and an empty generated unit. A program whose
# first Q_OBJECT comes later needs CMake run again (the link otherwise misses its vtable).
function(corvane_automoc target)
  cmake_parse_arguments(ARG "IF_NEEDED" "" "" ${ARGN})
  if(ARG_IF_NEEDED)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed OFF)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
      file(STRINGS "${source}" declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(declarations)
        set(needed ON)
        break()
      endif()
    endforeach()
    if(NOT needed)
      return()
    endif()
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOMOC_EXECUTABLE "${CORVANE_MOC_WRAPPER}")
endfunction()

# Sources (relative to the repository) compiled on their own even in a unity build.
set(CORVANE_UNITY_SKIP)

# Headers precompiled per kind of target. Only stable headers from outside the project: a header
# of ours here would rebuild every file of the target when it changes. Qt's are the costly ones.
set(CORVANE_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <filesystem> <stop_token> <thread>)
set(CORVANE_PCH_QT_CORE ${CORVANE_PCH_STD}
  <QObject> <QString> <QStringList> <QVariant> <QTimer> <QPointer> <QCoreApplication>
  <qcoro/qcorotask.h>)
set(CORVANE_PCH_QT_WIDGETS ${CORVANE_PCH_QT_CORE}
  <QWidget> <QPainter> <QLabel> <QVBoxLayout> <QHBoxLayout> <QColor> <QAbstractButton>
  <QFontMetricsF> <QPixmap> <QImage> <QGuiApplication> <QApplication>)
# Targets compiled in fewer translation units than this get no precompiled header of their own
# (making it costs about as much as one unit parsing the headers itself).
set(CORVANE_PCH_MINIMUM_UNITS 3)

# corvane_unity(<target>): batches the target's sources by folder (see above).
function(corvane_unity target)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folders)
  set(units 0)  # translation units: batches, and files left out of them
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE absolute)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${absolute}")
    if(relative IN_LIST CORVANE_UNITY_SKIP)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      math(EXPR units "${units} + 1")
      continue()
    endif()
    cmake_path(GET absolute PARENT_PATH folder)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
      list(APPEND folders "${folder}")
    endif()
    math(EXPR batch "${count_${key}} / ${CORVANE_UNITY_BATCH_SIZE}")
    math(EXPR place "${count_${key}} % ${CORVANE_UNITY_BATCH_SIZE}")
    if(place EQUAL 0)
      math(EXPR units "${units} + 1")  # the first file of a batch
    endif()
    math(EXPR count_${key} "${count_${key}} + 1")
    file(RELATIVE_PATH group "${CMAKE_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${group}_${batch}" group)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    CORVANE_TRANSLATION_UNITS ${units})
endfunction()

# corvane_precompile(<target> <kind>): precompiles the headers of CORVANE_PCH_<kind>, when the
# target has enough translation units (call it after corvane_warnings).
function(corvane_precompile target kind)
  if(NOT CORVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  get_target_property(units ${target} CORVANE_TRANSLATION_UNITS)
  if(NOT units)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources units)
  endif()
  get_target_property(moc ${target} AUTOMOC)
  if(moc)
    math(EXPR units "${units} + 1")  # the generated moc file
  endif()
  if(units LESS CORVANE_PCH_MINIMUM_UNITS)
    return()
  endif()
  set(headers)
  foreach(header IN LISTS CORVANE_PCH_${kind})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")  # C sources get none
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(CORVANE_UNITY_BUILD)
    # In a batch every .cpp file but the generated one counts as a header, and GCC would take
    # its file-local types used in its own functions for a header's types of internal linkage.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
  corvane_unity(${target})
endfunction()

# corvane_glob(<out-var> <dir> [EXCLUDE <regex>...]): every .cpp/.c/.h under dir.
function(corvane_glob out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  corvane_glob_literal(literal "${dir}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
    "${literal}/*.cpp" "${literal}/*.c" "${literal}/*.h")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# corvane_library(<name> <dir> [EXCLUDE ...] [LINK ...] [QT] [PCH <kind>]): a static library of
# every source under dir; PCH precompiles the headers of CORVANE_PCH_<kind>.
function(corvane_library name dir)
  cmake_parse_arguments(ARG "QT" "PCH" "EXCLUDE;LINK" ${ARGN})
  corvane_glob(srcs "${dir}" EXCLUDE ${ARG_EXCLUDE})
  if(NOT srcs)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet.\n")
    list(APPEND srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTORCC ON)
    corvane_automoc(${name})
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  corvane_warnings(${name})
  if(ARG_PCH)
    corvane_precompile(${name} ${ARG_PCH})
  endif()
endfunction()
