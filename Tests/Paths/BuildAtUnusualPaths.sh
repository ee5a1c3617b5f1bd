#!/usr/bin/env bash
# Tests/Paths/BuildAtUnusualPaths.sh SOURCE_DIR
#
# The project, copied into a git checkout at a path holding what users' paths may hold (spaces,
# non-ASCII letters, both quotes, $ and $(, glob characters, # | & ;, a leading dash), built as
# users build it, through scripts/build: the whole project configured, then a small program that
# links a library of the product whole, as the whole-product test program links the interface's.
# The first build compiles and links; the second finds nothing to do, nor does a second layout of
# the application's bundle; after a header the library includes is touched, the third compiles
# again; ctest reads the build's tests; the checkout stays clean, with no bytecode in it after the
# demo's Mach-O maker (which imports a module of the tests) ran.
# Exit status 77 (skipped) when a tool it needs is missing or no scratch folder can be made.
set -euo pipefail
source_dir=$1
skip() { echo "skipped: $*"; exit 77; }
for tool in git cmake ninja c++ python3 tar; do
  command -v "$tool" >/dev/null || skip "no $tool on PATH"
done
# A scratch folder of the user's own: whoever runs the tests may not write in the build folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-build-paths.XXXXXXXX") ||
  skip "$(id -un) may make no folder in ${TMPDIR:-/tmp}"

project="$work/-Corvane prova ñ 'q' \"x\" \$HOME \$(x) \`x\` [ab]*? #1 |&; {c}"
links=""
cleanup() {
  # The links folder scripts/build made for the copy (it is in the copy's cache): only one of ours.
  if [ -n "$links" ] && [ -d "$links" ] && [ ! -L "$links" ] &&
     [ "$(stat -c %u -- "$links")" = "$(id -u)" ]; then
    rm -rf -- "$links"
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

# The project's files as they are now, committed ones and new ones alike (never its build folders).
mkdir -p -- "$project"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd -- "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$project" -xf -
else
  # Not a checkout this user may read with git (another user's, say): the files as they lie.
  tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./.demo-mac \
    --exclude=./Testing -cf - . | tar -C "$project" -xf -
fi
cd -- "$project"
git init -q
git add -A
git -c user.name=Corvane -c user.email=corvane@localhost commit -q -m "The project at an unusual path"

failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
log="$work/build.log"
# build NAME [TARGET]: scripts/build of the program (or TARGET) alone, as a user would run it; its
# output in $log.
build() {
  local status=0
  env -u BUILD_DIR -u BUILD_TYPE -u PYTHONDONTWRITEBYTECODE BUILD_TARGET="${2:-CorvanePathProbe}" JOBS=2 \
    scripts/build >"$log" 2>&1 || status=$?
  links=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=\(.*\)\/tree$/\1/p' build/CMakeCache.txt 2>/dev/null || true)
  [[ $links == */corvane-tree.???????? ]] || links=""
  if [ "$status" -ne 0 ]; then
    fail "$1: scripts/build failed ($status):"$'\n'"$(tail -n 30 -- "$log")"
    return 1
  fi
}
# Ninja's steps, but for the check of the globbed folders that starts every build.
steps() { grep -E '^\[[0-9]+/[0-9]+\]' -- "$log" | grep -v 'Re-checking globbed directories' || true; }

if build "the first build"; then
  grep -q 'Linking CXX executable Tests/CorvanePathProbe' -- "$log" ||
    fail "the first build did not link the program:"$'\n'"$(tail -n 30 -- "$log")"
  build/Tests/CorvanePathProbe || fail "the program built does not run ($?)"
  if build "the second build"; then
    grep -qx 'ninja: no work to do.' -- "$log" && [ -z "$(steps)" ] ||
      fail "the second build, with nothing changed, did work again:"$'\n'"$(steps | head -n 20)"
  fi
  # The application's layout step (scripts/run builds it): laid out once, then nothing to do.
  if build "the layout of the bundle" CorvaneBundleResources &&
     build "the layout of the bundle again" CorvaneBundleResources; then
    [ -z "$(steps)" ] ||
      fail "the bundle was laid out again with nothing changed:"$'\n'"$(steps | head -n 20)"
  fi
  touch -- Sources/Corvane/Platform/DBus/SdBus.h
  if build "the build after a header changed"; then
    [[ $(steps) == *"Building CXX object"* ]] ||
      fail "a header the library includes changed and nothing was compiled again:"$'\n'"$(<"$log")"
  fi
  listed=$(ctest --test-dir build -N 2>&1) || true
  [[ $listed == *"BuildAtUnusualPaths"* ]] ||
    fail "ctest --test-dir build does not read the build's tests:"$'\n'"$listed"
fi

env -u PYTHONDONTWRITEBYTECODE python3 scripts/demo_mac/make-macho --check >/dev/null 2>&1 || true
bytecode=$(find . -name __pycache__ -not -path './build/*' -not -path './.git/*')
[ -z "$bytecode" ] || fail "bytecode written into the project: $bytecode"
changes=$(git status --porcelain)
[ -z "$changes" ] || fail "the checkout is no longer clean:"$'\n'"$changes"

if [ "$failures" -ne 0 ]; then
  echo "$failures problems building at $project"
  exit 1
fi
echo "built twice at $project: the second build found nothing to do, the checkout is clean"
