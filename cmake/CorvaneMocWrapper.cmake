# corvane_moc_wrapper(<output> <moc> <folder>...): writes the moc wrapper (see CorvaneTargets.cmake),
# a shell script that passes on to <moc> only the -I folders inside the given folders. The folders
# are the user's own paths (spaces, quotes, $, glob characters, a leading dash): they are written
# quoted, so the shell takes each as one literal word and never as a pattern.

# corvane_shell_quoted(<out-var> <text>): <text> as one single-quoted POSIX shell word.
function(corvane_shell_quoted out text)
  string(REPLACE "'" "'\\''" escaped "${text}")
  set(${out} "'${escaped}'" PARENT_SCOPE)
endfunction()

function(corvane_moc_wrapper output moc)
  set(patterns)
  foreach(folder IN LISTS ARGN)
    corvane_shell_quoted(quoted "-I${folder}/")
    list(APPEND patterns "${quoted}*")
  endforeach()
  list(JOIN patterns "|" CORVANE_MOC_KEPT)
  corvane_shell_quoted(CORVANE_MOC_QUOTED "${moc}")
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT [[#!/bin/sh
# moc with only the project's include folders (made by cmake/CorvaneMocWrapper.cmake).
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
