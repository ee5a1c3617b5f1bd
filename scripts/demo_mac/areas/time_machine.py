"""Local Time Machine snapshots of the startup volume and the tmutil stand-in that lists them
(`tmutil listlocalsnapshots /`) and deletes one (`tmutil deletelocalsnapshots <date>`). The
snapshot names live in a small list inside the demo, so a deletion is remembered."""

import time

_LIST = "/private/var/db/com.apple.TimeMachine.demo/snapshots"

_TMUTIL = r'''#!/bin/sh
# tmutil as on a Mac, for the local snapshots of the demo's startup volume.
root=$(cd "$(dirname "$0")/../.." && pwd -P)
list="$root%s"
case "$1" in
  listlocalsnapshots)
    if [ "$2" != "/" ]; then echo "$2: No such file or directory" >&2; exit 1; fi
    echo "Snapshots for disk /:"
    [ -f "$list" ] && sed -e 's/^/com.apple.TimeMachine./' -e 's/$/.local/' "$list"
    exit 0 ;;
  deletelocalsnapshots)
    if [ -z "$2" ] || [ ! -f "$list" ] || ! grep -qxF -- "$2" "$list"; then
      echo "Error: no local snapshot named $2" >&2; exit 1
    fi
    grep -vxF -- "$2" "$list" > "$list.new"
    mv "$list.new" "$list"
    echo "Deleted local snapshot '$2'"
    exit 0 ;;
  *) echo "Usage: tmutil <verb> <options>" >&2; exit 64 ;;
esac
'''


def build(mac):
    names = []
    for days in (0.1, 1.2, 2.4):
        names.append(time.strftime("%Y-%m-%d-%H%M%S", time.gmtime(mac.days_ago(days))))
    mac.write_text(_LIST, "".join(name + "\n" for name in names), mtime=mac.days_ago(0.1), mode=0o600)
    mac.tool("/usr/bin/tmutil", _TMUTIL % _LIST)
