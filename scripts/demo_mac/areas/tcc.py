"""The user's privacy permission database (`~/Library/Application Support/com.apple.TCC/TCC.db`,
macOS's own schema from Tests/Support/BrowserSchemas) with camera, microphone and other grants,
and the `tccutil` stand-in: `tccutil reset <Service> [<bundle id>]` deletes the matching grants
from that database, as the real tool resets them."""

import sqlite3

from .browsers import _schema

_GRANTS = [
    # service, client, authorisation (2 allowed, 0 denied), days since the change
    ("kTCCServiceCamera", "us.zoom.xos", 2, 40),
    ("kTCCServiceMicrophone", "us.zoom.xos", 2, 40),
    ("kTCCServiceCamera", "com.microsoft.teams2", 2, 12),
    ("kTCCServiceMicrophone", "com.microsoft.teams2", 2, 12),
    ("kTCCServiceMicrophone", "com.hnc.Discord", 2, 90),
    ("kTCCServiceCamera", "com.google.Chrome", 0, 200),
    ("kTCCServiceMicrophone", "com.google.Chrome", 2, 200),
    ("kTCCServiceCamera", "/opt/homebrew/bin/ffmpeg", 2, 30),
    ("kTCCServiceCamera", "org.mozilla.firefox", 2, 25),
    ("kTCCServiceMicrophone", "org.mozilla.firefox", 2, 25),
    ("kTCCServiceCamera", "app.zen-browser.zen", 2, 8),
    ("kTCCServiceScreenCapture", "com.obsproject.obs-studio", 2, 60),
    ("kTCCServiceAccessibility", "com.raycast.macos", 2, 150),
    ("kTCCServiceSystemPolicyDesktopFolder", "com.microsoft.VSCode", 2, 220),
    ("kTCCServiceSystemPolicyDocumentsFolder", "com.microsoft.VSCode", 2, 220),
]

_TCCUTIL = r'''#!/bin/sh
# tccutil as on a Mac, for the demo user's privacy database.
root=$(cd "$(dirname "$0")/../.." && pwd -P)
database="$root/Users/%s/Library/Application Support/com.apple.TCC/TCC.db"
if [ "$1" != reset ] || [ -z "$2" ]; then
  echo "Usage: tccutil reset SERVICE [BUNDLE_ID]" >&2; exit 64
fi
case "$2" in *[!A-Za-z]*) echo "tccutil: Unknown service name $2" >&2; exit 70 ;; esac
case "$3" in *[!A-Za-z0-9._-]*) echo "tccutil: Failed to reset $2 approval status for $3" >&2; exit 70 ;; esac
where="service='kTCCService$2'"
[ -n "$3" ] && where="$where AND client='$3'"
/usr/bin/sqlite3 -init /dev/null -bail -cmd "PRAGMA trusted_schema=OFF;" -cmd ".dbconfig enable_trigger off" "$database" "DELETE FROM access WHERE $where;" >/dev/null ||
  { echo "tccutil: Failed to reset $2 approval status for $3" >&2; exit 70; }
echo "Successfully reset $2 approval status for ${3:-all applications}"
'''


def build(mac):
    connection = sqlite3.connect(":memory:")
    connection.executescript(_schema("tcc.sql"))
    for service, client, authorisation, days in _GRANTS:
        connection.execute(
            "INSERT INTO access(service,client,client_type,auth_value,auth_reason,auth_version,csreq,policy_id,"
            "indirect_object_identifier_type,indirect_object_identifier,flags,last_modified,boot_uuid,last_reminded) "
            "VALUES(?,?,?,?,?,1,NULL,NULL,0,'UNUSED',0,?,'UNUSED',0)",
            (service, client, 1 if client.startswith("/") else 0, authorisation, 2 if authorisation else 5,
             int(mac.days_ago(days))))
    connection.commit()
    data = connection.serialize()
    connection.close()
    mac.write_bytes("~/Library/Application Support/com.apple.TCC/TCC.db", data, mtime=mac.days_ago(12), mode=0o644)
    mac.tool("/usr/bin/tccutil", _TCCUTIL % mac.user)
