# Paths the build writes into scripts and patterns. The project's folders lie below the user's
# own, whose names may hold spaces, quotes, $, glob characters or a leading dash: each is written
# so that the shell, or a glob, reads it as itself.

# corvane_shell_quoted(<out-var> <text>): <text> as one single-quoted POSIX shell word.
function(corvane_shell_quoted out text)
  string(REPLACE "'" "'\\''" escaped "${text}")
  set(${out} "'${escaped}'" PARENT_SCOPE)
endfunction()

# corvane_glob_literal(<out-var> <folder>): the folder as a glob pattern that matches only itself.
# file(GLOB) reads [ ] * ? anywhere in a pattern, the user's own folders above the project
# included; each is written as a one-character class ([[], []], [*], [?]).
function(corvane_glob_literal out folder)
  string(REGEX REPLACE "([][*?])" "[\\1]" literal "${folder}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

# corvane_moc_wrapper(<output> <moc> <folder>...): writes the moc wrapper (see CorvaneTargets.cmake),
# a shell script that passes on to <moc> only the -I folders inside the given folders, written
# quoted so that the shell takes each as one literal word and never as a pattern.
function(corvane_moc_wrapper output moc)
  set(patterns)
  foreach(folder IN LISTS ARGN)
    corvane_shell_quoted(quoted "-I${folder}/")
    list(APPEND patterns "${quoted}*")
  endforeach()
  list(JOIN patterns "|" CORVANE_MOC_KEPT)
  corvane_shell_quoted(CORVANE_MOC_QUOTED "${moc}")
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT [[#!/bin/sh
# moc with only the project's include folders (made by cmake/CorvanePaths.cmake).
for arg do
  shift
  case "$arg" in
    @CORVANE_MOC_KEPT@) ;;
    -I*) continue ;;
  esac
  set -- "$@" "$arg"
done
exec @CORVANE_MOC_QUOTED@ "$@"
]])
  file(CHMOD "${output}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
