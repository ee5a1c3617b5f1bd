"""Stand-ins for macOS command-line tools, at their macOS paths inside the demo Mac. They run
on the host (through /bin/sh) and print Mac paths, as the real tools would."""

_GETCONF = """#!/bin/sh
# getconf as on a Mac: the per-user folders of the demo Mac's user, with a trailing slash;
# every other variable is the host's answer.
case "$1" in
  DARWIN_USER_DIR) echo "{runtime}/0/" ;;
  DARWIN_USER_CACHE_DIR) echo "{runtime}/C/" ;;
  DARWIN_USER_TEMP_DIR) echo "{runtime}/T/" ;;
  "") echo "usage: getconf name [pathname]" >&2; exit 1 ;;
  *) exec /usr/bin/getconf "$@" ;;
esac
"""


def build(mac):
    mac.tool("/usr/bin/getconf", _GETCONF.format(runtime=mac.runtime_folder))
