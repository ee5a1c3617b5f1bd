# Checks that every source file includes only its own layer and the layers below it, and that
# nothing below the model includes Qt. Run as a test (LayerIncludes) or by hand:
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckLayers.cmake
#
# Layers, bottom first. A layer may use the layers it names after USES and, through them, every
# layer below those; folders of one layer may use each other. Paths are relative to Sources/ and
# are matched in this order (the first match wins), so a single file can sit in another layer
# than its folder.

cmake_minimum_required(VERSION 3.25)

set(CORVANE_LAYERS
  "CloudCore      PATHS CorvaneCloudCore/"
  # What the picture worker and the application say to each other: the one header both share.
  "PictureWire    PATHS CorvanePictureWorker/PictureWorkerWire.h"
  # Our file layer loaded into the system's sqlite3 shell: SQLite's API alone, none of ours.
  "SQLiteGuard    PATHS CorvaneSQLiteGuard/"
  "Shared         PATHS Corvane/Shared/ USES CloudCore"
  "Platform       PATHS Corvane/Platform/ USES Shared"
  # The small C-style layers the engines and the daemon build on.
  "Support        PATHS PrivilegedMembership/ TemperatureSensors/ CorvaneSpaceFS/ CorvaneUniversalCore/ USES Platform"
  "PrivilegedCore PATHS CorvanePrivilegedCore/ USES Support"
  "Daemon         PATHS CorvanePrivilegedHelper/ USES PrivilegedCore"
  # Our launchd: speaks the daemon's activation protocol.
  "ServiceManager PATHS CorvaneServiceManager/ USES Daemon"
  "CloudWorker    PATHS CorvaneCloudWorker/ USES Support"
  # The codesign stand-in: the signature verifier's command line.
  "Codesign       PATHS CorvaneCodesign/ USES Support"
  # The stand-ins for the macOS tools (no Qt: the D-Bus client and the platform base).
  "MacTools       PATHS CorvaneMacTools/ USES Platform"
  # The one stand-in tool that needs an HTTP stack, a program of its own.
  "NetworkQuality PATHS CorvaneNetworkQuality/ USES MacTools"
  # The engines of each area; the scanner composes them (DiskScanner<Area>.cpp). The device
  # engines answer the light stand-in tools' readings, and the demo's codesign, in process.
  "Engines        PATHS Corvane/Applications/ Corvane/Files/ Corvane/Device/ Corvane/Privacy/ Corvane/HelperClient/ USES ErrorTexts MacTools Codesign PictureWire"
  "Scanner        PATHS Corvane/Scanner/ USES Engines"
  # The one image decoder below the model (QtGui's readers behind the engines' Qt-free reader).
  "ImageDecoding  PATHS CorvaneImageThumbnails/ USES Engines"
  # The picture worker: the decoder above, confined in a process of its own.
  "PictureWorker  PATHS CorvanePictureWorker/ USES ImageDecoding PictureWire"
  "Model          PATHS Corvane/Model/ USES Scanner ImageDecoding"
  # The sound output module implements the kit's voice, for the UI alone.
  "UI             PATHS Corvane/UI/ CorvaneSoundOutput/ USES Model"
  "Application    PATHS Corvane/main.cpp USES UI")
# The error texts live beside the shared records but know the helper protocol's errors, so they
# sit above it and below the engines that use them. Listed first so that they match before Shared.
list(PREPEND CORVANE_LAYERS
  "ErrorTexts     PATHS Corvane/Shared/AppErrorText. USES PrivilegedCore")

# Layers that may include Qt; every other one is built without it.
set(CORVANE_QT_LAYERS ImageDecoding PictureWorker Model UI Application)
# Single files below the model that may include Qt (the one image-decoding file the engines may
# have), relative to Sources/.
set(CORVANE_QT_FILES_ALLOWED)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
set(sources_dir "${SOURCE_DIR}/Sources")

# Parse the table.
set(layer_names)
set(match_prefixes)  # "prefix|layer", in match order
foreach(row IN LISTS CORVANE_LAYERS)
  string(REGEX REPLACE "[ ]+" ";" words "${row}")
  list(POP_FRONT words name)
  set(section "")
  set(uses_${name})
  foreach(word IN LISTS words)
    if(word STREQUAL "PATHS" OR word STREQUAL "USES")
      set(section "${word}")
    elseif(section STREQUAL "PATHS")
      list(APPEND match_prefixes "${word}|${name}")
    elseif(section STREQUAL "USES")
      list(APPEND uses_${name} "${word}")
    endif()
  endforeach()
  list(APPEND layer_names "${name}")
endforeach()

# Every layer a layer may use: the closure of USES.
foreach(name IN LISTS layer_names)
  set(reach_${name} "${name}")
  set(queue ${uses_${name}})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST layer_names)
      message(FATAL_ERROR "CheckLayers: layer ${name} uses an unknown layer ${next}")
    endif()
    if(NOT next IN_LIST reach_${name})
      list(APPEND reach_${name} "${next}")
      list(APPEND queue ${uses_${next}})
    endif()
  endwhile()
endforeach()

# layer_of(<out> <path relative to Sources/>): the layer's name, or "" when no row matches.
function(layer_of out relative)
  foreach(entry IN LISTS match_prefixes)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 name)
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${relative}" 0 ${length} head)
    if(head STREQUAL prefix)
      set(${out} "${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# [ ] * ? in the folder's path (the user's own folders) are written as one-character classes,
# so the glob reads them as themselves.
string(REGEX REPLACE "([][*?])" "[\\1]" sources_pattern "${sources_dir}")
file(GLOB_RECURSE files RELATIVE "${sources_dir}"
  "${sources_pattern}/*.h" "${sources_pattern}/*.hpp" "${sources_pattern}/*.c" "${sources_pattern}/*.cpp")
list(SORT files)
set(problems)
set(checked 0)
foreach(file IN LISTS files)
  layer_of(layer "${file}")
  if(NOT layer)
    list(APPEND problems "${file}: in no layer (add its folder to cmake/CheckLayers.cmake)")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${sources_dir}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      if(NOT EXISTS "${sources_dir}/${target}")
        continue()  # beside the file, generated, or outside Sources/
      endif()
      layer_of(target_layer "${target}")
      if(target_layer AND NOT target_layer IN_LIST reach_${layer})
        list(APPEND problems
          "${file} (${layer}) includes ${target} (${target_layer}), which ${layer} may not use")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Qt[A-Za-z]*[/>]|Q[A-Z][A-Za-z]*>|qcoro|QCoro)")
      if(NOT layer IN_LIST CORVANE_QT_LAYERS AND NOT file IN_LIST CORVANE_QT_FILES_ALLOWED)
        list(APPEND problems "${file} (${layer}) includes Qt: ${line}")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} layer problem(s):\n  ${text}\n"
    "Each layer uses only those below it (cmake/CheckLayers.cmake): move the shared record or "
    "service down, or inject it.")
endif()
message(STATUS "Layers: ${checked} files include only what their layer may use")
