"""Local Time Machine snapshots of the startup volume: their dates, one per line, in a small list
inside the demo, which Corvane's tmutil stand-in lists (`tmutil listlocalsnapshots /`) and
changes (`tmutil deletelocalsnapshots <date>`), so a deletion is remembered."""

import time

_LIST = "/private/var/db/com.apple.TimeMachine.demo/snapshots"

def build(mac):
    names = []
    for days in (0.1, 1.2, 2.4):
        names.append(time.strftime("%Y-%m-%d-%H%M%S", time.gmtime(mac.days_ago(days))))
    mac.write_text(_LIST, "".join(name + "\n" for name in names), mtime=mac.days_ago(0.1), mode=0o600)
