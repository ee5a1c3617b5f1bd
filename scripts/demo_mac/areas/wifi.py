"""The Wi-Fi networks the demo Mac remembers (/Library/Preferences/SystemConfiguration/
com.apple.airport.preferences.plist), one with quotes in its name, and the `networksetup`
stand-in that lists the hardware ports and the preferred networks and forgets them."""

_PREFERENCES = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist"

_NETWORKSETUP = r'''#!/usr/bin/env python3
"""networksetup as on a Mac, for the demo: the hardware ports, and the preferred Wi-Fi networks
of en0 kept in the airport preferences."""
import os, plistlib, sys

root = os.path.realpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", ".."))
preferences = os.path.join(root, "%s".lstrip("/"))

def load():
    with open(preferences, "rb") as handle:
        return plistlib.load(handle)

def names(data):
    known = data.get("KnownNetworks", {})
    return [known[key]["SSIDString"] for key in data.get("PreferredOrder", []) if key in known]

arguments = sys.argv[1:]
if arguments == ["-listallhardwareports"]:
    print("\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a8:66:7f:12:9c:e4\n")
    print("Hardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: 36:1c:4f:8a:02:10\n")
    print("VLAN Configurations\n===================")
elif len(arguments) == 2 and arguments[0] == "-listpreferredwirelessnetworks":
    if arguments[1] != "en0":
        print("%%s is not a Wi-Fi interface." %% arguments[1])
        sys.exit(10)
    print("Preferred networks on en0:")
    for name in names(load()):
        print("\t" + name)
elif len(arguments) == 3 and arguments[0] == "-removepreferredwirelessnetwork":
    data = load()
    key = "wifi.network.ssid." + arguments[2]
    if arguments[1] != "en0" or key not in data.get("KnownNetworks", {}):
        # As the Mac's tool does, a network it does not find still ends with status 0.
        print("Network %%s not found in the preferred networks list." %% arguments[2])
        sys.exit(0)
    del data["KnownNetworks"][key]
    data["PreferredOrder"] = [k for k in data.get("PreferredOrder", []) if k != key]
    temporary = preferences + ".new"
    with open(temporary, "wb") as handle:
        plistlib.dump(data, handle, fmt=plistlib.FMT_BINARY)
    os.replace(temporary, preferences)
    print("Removed %%s from the preferred networks list" %% arguments[2])
else:
    print("networksetup: unsupported arguments", file=sys.stderr)
    sys.exit(64)
'''

_NETWORKS = [
    ("Casa Rossi", "WPA2 Personal", 400),
    ("Ufficio-5G", "WPA3 Personal", 90),
    ('Bar "L\'Angolo"', "Open", 14),
]


def build(mac):
    known = {}
    order = []
    for name, security, days in _NETWORKS:
        key = "wifi.network.ssid." + name
        order.append(key)
        known[key] = {"SSIDString": name, "SecurityType": security, "AddedAt": int(mac.days_ago(days)),
                      "AutoJoinDisabled": False}
    mac.write_plist(_PREFERENCES, {"KnownNetworks": known, "PreferredOrder": order, "Version": 3200},
                    mtime=mac.days_ago(14))
    mac.tool("/usr/sbin/networksetup", _NETWORKSETUP % _PREFERENCES)
