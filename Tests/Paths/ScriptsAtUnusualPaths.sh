#!/usr/bin/env bash
# Tests/Paths/ScriptsAtUnusualPaths.sh SOURCE_DIR
#
# The user's commands (scripts/run, scripts/test, .ci/run) and scripts/setup, run from a copy of
# the scripts at a path a user may have (spaces, non-ASCII letters, both quotes, $, a leading dash,
# glob characters), on stand-ins for the programs they start (the package tools, cmake, ctest,
# python3, Corvane), which record their arguments: every path arrives whole, and setup tells held,
# present and missing packages apart.
set -euo pipefail
source_dir=$1
# A scratch folder of the user's own: whoever runs the tests may not write in the build folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-scripts.XXXXXXXX")
trap 'rm -rf -- "$work"' EXIT
odd="$work/-Progetti é ' \" \$HOME \`x\` [ab]*?|& {c}"
project="$odd/-Corvane prova"
stubs="$odd/bin dir"
log="$odd/calls"
mkdir -p -- "$project/scripts" "$project/.ci" "$stubs"
find "$source_dir/scripts" -maxdepth 1 -type f -exec cp -- {} "$project/scripts/" \;
cp -- "$source_dir/.ci/run" "$project/.ci/"

# One line per call: the program's name, then each argument in brackets.
record='{ printf "%s" "${0##*/}"; for a do printf " [%s]" "$a"; done; printf "\n"; } >>"$CALLS"'
stub() { printf '#!/bin/sh\n%s\n%s\n' "$record" "${2:-}" >"$1"; chmod +x -- "$1"; }
real_ctest=$(command -v ctest)
for tool in cmake ctest apt-get python3 sudo clang++ ccache; do stub "$stubs/$tool"; done
# ctest handed a test folder also lists the tests the real one reads there.
stub "$stubs/ctest" '[ "$1" != --test-dir ] || "$REAL_CTEST" --test-dir "$2" -N | sed -n "s/^ *Test *#/Test #/p" >>"$CALLS"'
export REAL_CTEST=$real_ctest
rm -- "$stubs/sudo"  # no sudo: a user who is not root is told what to run
printf '#!/bin/sh\necho "$STUB_UID"\n' >"$stubs/id"
chmod +x -- "$stubs/id"
# dpkg-query -W -f=FORMAT PACKAGE..., from a "want eflag status" triple per package (STUB_STATES:
# lines "package want eflag status"; every other package is "install ok installed"). A package
# whose status is "unknown" is one dpkg does not know: named on the error output, exit status 1.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/bash
format=${2#-f=}
shift 2
result=0
for package do
  line="$package install ok installed"
  while IFS= read -r each; do [[ $each == "$package "* ]] && line=$each; done <<<"$STUB_STATES"
  read -r _ want eflag status <<<"$line"
  if [ "$status" = unknown ]; then
    echo "dpkg-query: no packages found matching $package" >&2
    result=1
    continue
  fi
  out=${format//'${Package}'/$package}
  out=${out//'${Status}'/"$want $eflag $status"}
  out=${out//'${db:Status-Want}'/$want}
  out=${out//'${db:Status-Eflag}'/$eflag}
  out=${out//'${db:Status-Status}'/$status}
  printf "${out//%/%%}"
done
exit $result
STUB
chmod +x -- "$stubs/dpkg-query"

build="$odd/build -x 'ü'"
demo="$odd/demo \$Mac"
mkdir -p -- "$build/Corvane.app/Contents/MacOS" "$build/Corvane.app/Contents/Library/Tools" "$demo"
stub "$build/Corvane.app/Contents/MacOS/Corvane"
# The demo's network agents start from the bundle's own stand-in, never from the demo.
stub "$build/Corvane.app/Contents/Library/Tools/nettop"

failures=0
# check NAME EXPECTED_STATUS EXPECTED_CALLS STDERR_MUST_HOLD STDERR_MUST_NOT_HOLD -- COMMAND...
check() {
  local name=$1 want_status=$2 want_calls=$3 must=$4 must_not=$5
  shift 6
  : >"$log"
  local status=0
  (cd -- "$project" && "$@") 2>"$odd/stderr" >/dev/null || status=$?
  # The feed server starts in the background: calls compared in sorted order, its watched
  # process id left out.
  # scripts/build configures such a path through a links folder of its own, made afresh with a
  # name of mktemp's (the stand-in cmake records no cache), named in cmake's -S: each must lead
  # to the project and the build folder, and lie where nobody else may take its name after a
  # reboot (/run for root, the user's runtime folder for others, where that is the user's); it is
  # named LINKS below, then removed. (The paths of this test may run through the links folder of
  # the build running it: never that one.)
  local private=/run
  [ "$EUID" = 0 ] || private=/run/user/$EUID
  local calls links
  calls=$(sed -E -e 's/\[--watch-pid\] \[[0-9]+\]/[--watch-pid] [PID]/' \
    -e 's#\[[^]]*/corvane-ctest\.[A-Za-z0-9]+\]#[TESTS]#' "$log" | sort)
  while IFS= read -r links; do
    [ -n "$links" ] || continue
    if [ "$(readlink -- "$links/tree")" != "$(realpath -- "$project")" ]; then
      echo "$name: $links/tree does not lead to the project"
      failures=$((failures + 1))
      continue
    fi
    if [ -L "$links/build" ] && [ "$(readlink -- "$links/build")" != "$(realpath -- "$build")" ]; then
      echo "$name: $links/build does not lead to $build"
      failures=$((failures + 1))
    fi
    if [ "$(stat -c '%u %a' -- "$links")" != "$EUID 711" ]; then
      echo "$name: $links is not the user's alone: $(stat -c '%u %a' -- "$links")"
      failures=$((failures + 1))
    fi
    if [ -d "$private" ] && [ -w "$private" ] && [ "$(stat -c %u -- "$private")" = "$EUID" ] &&
       [ "${links%/*}" != "$private" ]; then
      echo "$name: $links lies in ${links%/*}, where another user may take its name after a reboot, not in $private"
      failures=$((failures + 1))
    fi
    calls=${calls//"$links/"/LINKS/}
    rm -rf -- "$links"
  done < <(sed -nE 's#^cmake \[-S\] \[(/[^]]*/corvane-tree\.[A-Za-z0-9]+)/tree\].*#\1#p' "$log" | sort -u)
  calls=$(printf '%s\n' "$calls" | sort)
  want_calls=$(printf '%s' "$want_calls" | sort)
  local stderr
  stderr=$(cat -- "$odd/stderr")
  if [ "$status" -ne "$want_status" ]; then
    echo "$name: exit status $status, not $want_status; its errors:"$'\n'"$stderr"
    failures=$((failures + 1))
  fi
  if [ "$calls" != "$want_calls" ]; then
    echo "$name: calls made"$'\n'"$calls"$'\n'"instead of"$'\n'"$want_calls"
    failures=$((failures + 1))
  fi
  if [ -n "$must" ] && [[ $stderr != *"$must"* ]]; then
    echo "$name: its errors do not say \"$must\":"$'\n'"$stderr"
    failures=$((failures + 1))
  fi
  if [ -n "$must_not" ] && [[ $stderr == *"$must_not"* ]]; then
    echo "$name: its errors say \"$must_not\":"$'\n'"$stderr"
    failures=$((failures + 1))
  fi
}

export CALLS=$log JOBS=3 STUB_UID=0 STUB_STATES="" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY BUILD_DIR BUILD_TYPE DEMO_MAC
export PATH="$stubs:$PATH"

check "scripts/run" 0 "cmake [-S] [LINKS/tree] [-B] [LINKS/build] [-G] [Ninja] [-DCMAKE_BUILD_TYPE=RelWithDebInfo]
cmake [--build] [$build] [--parallel] [3] [--target] [corvane-app]
python3 [scripts/make-demo-mac] [$demo] [--update]
python3 [scripts/demo_mac/feed_server.py] [$demo] [--port] [8730] [--watch-pid] [PID] [--quiet]
nettop [--mac-root] [$(realpath -- "$demo")] [--start-agents] [86400]
Corvane [--mac-root] [$demo] [--store-lookup-url] [http://127.0.0.1:8730] [-x] [a 'b' \$c]" "" "" -- \
  env BUILD_DIR="$build" DEMO_MAC="$demo" scripts/run -x "a 'b' \$c"

check "scripts/test" 0 "cmake [-S] [LINKS/tree] [-B] [LINKS/build] [-G] [Ninja] [-DCMAKE_BUILD_TYPE=CI]
cmake [--build] [$build] [--parallel] [3]
ctest [--test-dir] [$build] [--output-on-failure] [--parallel] [3] [-R] [a b]" "" "" -- \
  env BUILD_DIR="$build" scripts/test -R "a b"

check "scripts/fuzz" 0 "cmake [-S] [LINKS/tree] [-B] [LINKS/build] [-G] [Ninja] [-DCMAKE_BUILD_TYPE=RelWithDebInfo] [-DCMAKE_C_COMPILER=clang] [-DCMAKE_CXX_COMPILER=clang++] [-DCORVANE_FUZZ=ON] [-DCORVANE_BENCHMARKS=OFF] [-DCMAKE_CXX_COMPILER_LAUNCHER=ccache] [-DCMAKE_C_COMPILER_LAUNCHER=ccache]
cmake [--build] [$build] [--parallel] [3] [--target] [CorvaneFuzzers]" "" "" -- \
  env FUZZ_BUILD_DIR="$build" scripts/fuzz --build-only

check ".ci/run" 0 "cmake [-S] [LINKS/tree] [-B] [LINKS/tree/build] [-G] [Ninja] [-DCMAKE_BUILD_TYPE=CI]
cmake [--build] [build] [--parallel] [3]
ctest [--test-dir] [build] [--output-on-failure] [--parallel] [3]" "" "" -- .ci/run

check "setup, a held package installed" 0 "" "" "installing" -- \
  env STUB_STATES="cmake hold ok installed" scripts/setup

check "setup, a held package not installed" 0 \
  "apt-get [update] [-qq]
apt-get [-qq] [install] [-y] [--no-install-recommends] [cmake]" "installing cmake" "" -- \
  env STUB_STATES="cmake hold ok not-installed" scripts/setup

check "setup by an ordinary user, a package missing" 1 "" \
  "apt-get update && apt-get install -y --no-install-recommends lld qt6-svg-dev" "installing" -- \
  env STUB_UID=1001 STUB_STATES=$'lld install ok not-installed\nqt6-svg-dev unknown ok unknown' scripts/setup

check "setup by root, a package half installed" 0 \
  "apt-get [update] [-qq]
apt-get [-qq] [install] [-y] [--no-install-recommends] [lld]" "installing lld" "" -- \
  env STUB_STATES="lld install reinstreq half-installed" scripts/setup

# Another user's build folder (root's, run by a user): nothing built in it, its tests run as
# they are, read through a test folder of the user's own (ctest writes into the one it is given);
# through links recorded in it that are gone since, nothing runs.
if [ "$EUID" = 0 ]; then
  others="$odd/other's \"build\" \$x"
  mkdir -p -- "$others"
  printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$(realpath -- "$project")" >"$others/CMakeCache.txt"
  printf 'add_test([=[Probe]=] "/bin/true")\n' >"$others/CTestTestfile.cmake"
  chown -R 65534 -- "$others"
  check "scripts/test, another user's build" 0 "ctest [--test-dir] [TESTS] [--output-on-failure] [--parallel] [3] [-R] [a b]
Test #1: Probe" "another user's build" "" -- env BUILD_DIR="$others" scripts/test -R "a b"
  printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s/tree\n' "$(mktemp -u /tmp/corvane-tree.XXXXXXXX)" >"$others/CMakeCache.txt"
  check "scripts/test, another user's build whose links are gone" 1 "" "its owner runs scripts/build first" "" -- \
    env BUILD_DIR="$others" scripts/test
  rm -rf -- "$others"
else
  echo "not checked: scripts/test on another user's build (only root hands a folder to another user)"
fi

# A build folder configured here before: by an older scripts/build, at the path itself, which
# ninja reads wrongly (named for removal at once, nothing built); then through links since
# removed, as a reboot leaves them (made again where the folder records them); then through a
# links folder others may write in (refused).
cached="$odd/cached 'build'"
mkdir -p -- "$cached"
: >"$cached/build.ninja"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$(realpath -- "$project")" >"$cached/CMakeCache.txt"
check "build, a folder configured at the path itself before" 1 "" "reads back wrongly" "" -- \
  env BUILD_DIR="$cached" scripts/build
links=$(mktemp -u /tmp/corvane-tree.XXXXXXXX)
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s/tree\nCMAKE_CACHEFILE_DIR:INTERNAL=%s/build\n' "$links" "$links" \
  >"$cached/CMakeCache.txt"
check "build, its links removed since" 0 "cmake [--build] [$cached] [--parallel] [3]" "" "" -- \
  env BUILD_DIR="$cached" scripts/build
if [ "$(readlink -- "$links/tree")" != "$(realpath -- "$project")" ] ||
   [ "$(readlink -- "$links/build")" != "$(realpath -- "$cached")" ] ||
   [ "$(stat -c '%u %a' -- "$links")" != "$EUID 711" ]; then
  echo "build, its links removed since: $links was not made again as it was"
  failures=$((failures + 1))
fi
# Then the project moved (what the links led to is gone): led to its new place, built as it was;
# and a copy of the project (what they lead to is still there): refused.
if [ -d "$links" ]; then
  ln -sfn -- "$odd/moved away" "$links/tree"
  check "build, the project moved since" 0 "cmake [--build] [$cached] [--parallel] [3]" "" "" -- \
    env BUILD_DIR="$cached" scripts/build
  if [ "$(readlink -- "$links/tree")" != "$(realpath -- "$project")" ]; then
    echo "build, the project moved since: $links/tree does not lead to the project"
    failures=$((failures + 1))
  fi
  ln -sfn -- "$stubs" "$links/tree"
  check "build, a copy of the project" 1 "" "belongs to another copy" "" -- \
    env BUILD_DIR="$cached" scripts/build
  # A `cmake --build` run while the links were gone made the recorded tree a folder of its own,
  # with what it wrote: refused, with the way out named; taken as told, the next build makes the
  # link again and builds.
  rm -f -- "$links/tree"
  mkdir -p -- "$links/tree/build/CMakeFiles"
  : >"$links/tree/build/CMakeFiles/cmake.check_cache"
  check "build, its tree made a folder by a build without the links" 1 "" \
    "remove it (rm -rf -- '$links/tree')" "" -- env BUILD_DIR="$cached" scripts/build
  way_out=$(sed -n "s/.*(rm -rf -- '\([^']*\)').*/\1/p" -- "$odd/stderr")
  if [ "$way_out" = "$links/tree" ]; then
    rm -rf -- "$way_out"
    check "build, the folder removed as told" 0 "cmake [--build] [$cached] [--parallel] [3]" "" "" -- \
      env BUILD_DIR="$cached" scripts/build
    if [ "$(readlink -- "$links/tree")" != "$(realpath -- "$project")" ]; then
      echo "build, the folder removed as told: $links/tree does not lead to the project"
      failures=$((failures + 1))
    fi
  fi
fi
if [ -d "$links" ]; then
  chmod 0777 -- "$links"
  check "build, its links in a folder others may write in" 1 "" "is not yours alone" "" -- \
    env BUILD_DIR="$cached" scripts/build
  rm -rf -- "$links"
fi
# A build folder named with a leading dash, relative to the project: its record read as well (its
# links made again where it records them, no other links folder made).
dashed=$(mktemp -u /tmp/corvane-tree.XXXXXXXX)
mkdir -p -- "$project/-b"
: >"$project/-b/build.ninja"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s/tree\nCMAKE_CACHEFILE_DIR:INTERNAL=%s/tree/-b\n' "$dashed" "$dashed" \
  >"$project/-b/CMakeCache.txt"
check "build, a folder with a leading dash" 0 "cmake [--build] [-b] [--parallel] [3]" "" "" -- \
  env BUILD_DIR=-b scripts/build
# Links folders leading to this project other than the recorded one (others' builds may make
# their own meanwhile): made by a build that did not read the record; removed.
others=0
for folder in /tmp/corvane-tree.* /run/corvane-tree.* "/run/user/$EUID"/corvane-tree.*; do
  [ "$folder" != "$dashed" ] && [ "$(readlink -- "$folder/tree" 2>/dev/null)" = "$(realpath -- "$project")" ] ||
    continue
  others=$((others + 1))
  rm -rf -- "$folder"
done
if [ "$(readlink -- "$dashed/tree")" != "$(realpath -- "$project")" ] || [ "$others" -ne 0 ]; then
  echo "build, a folder with a leading dash: its record was not read (links not made again at" \
    "$dashed, or $others other links folders made)"
  failures=$((failures + 1))
fi
rm -rf -- "$dashed" "$project/-b"

# A project kept at a path like a links folder's (a folder named so by its user) was configured
# there directly, and is built there again.
lookalike=$(mktemp -d /tmp/corvane-tree.XXXXXXXX)
mkdir -p -- "$lookalike/tree/scripts" "$lookalike/tree/build"
cp -- "$project/scripts/build" "$lookalike/tree/scripts/"
: >"$lookalike/tree/build/build.ninja"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s/tree\n' "$lookalike" >"$lookalike/tree/build/CMakeCache.txt"
check "build, a project at a path like a links folder's" 0 "cmake [--build] [build] [--parallel] [3]" "" "" -- \
  bash -c 'cd -- "$1" && scripts/build' build "$lookalike/tree"
rm -rf -- "$lookalike"
check "build, a backslash in the build folder's path" 1 "" "backslash" "" -- \
  env BUILD_DIR="$odd/back\\slash" scripts/build

rm -rf -- "$work"
if [ "$failures" -ne 0 ]; then
  echo "$failures problems with the scripts at $odd"
  exit 1
fi
echo "the scripts work at $odd"
