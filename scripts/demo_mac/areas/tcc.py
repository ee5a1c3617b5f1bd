"""The user's privacy permission database (`~/Library/Application Support/com.apple.TCC/TCC.db`,
macOS's own schema from Tests/Support/BrowserSchemas) with camera, microphone and other grants.
Corvane's tccutil stand-in, told the demo Mac, changes it as data: `tccutil reset <Service>
[<bundle id>]` deletes the matching grants, as the real tool resets them."""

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
