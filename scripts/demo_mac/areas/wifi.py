"""The Wi-Fi networks the demo Mac remembers (/Library/Preferences/SystemConfiguration/
com.apple.airport.preferences.plist): the hardware area's network en0 is joined to, the others
it remembers, and one with quotes in its name; and the `networksetup` stand-in that lists the
hardware ports, the joined network and the preferred networks, and forgets them."""

from . import hardware

_PREFERENCES = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist"

_PORTS = ("\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a4:83:e7:5c:21:0e\n\n"
          "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: 36:1c:9d:45:12:80\n\n"
          "VLAN Configurations\n===================\n")

_NETWORKSETUP = r'''#!/usr/bin/python3 -IS
"""networksetup as on a Mac, for the demo: the hardware ports, the network en0 is joined to,
and the preferred Wi-Fi networks of en0 kept in the airport preferences."""
import os, plistlib, sys

root = os.path.realpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", ".."))
preferences = os.path.join(root, "%(preferences)s".lstrip("/"))

def load():
    with open(preferences, "rb") as handle:
        return plistlib.load(handle)

def names(data):
    known = data.get("KnownNetworks", {})
    return [known[key]["SSIDString"] for key in data.get("PreferredOrder", []) if key in known]

def not_wifi(device):
    print("%%s is not a Wi-Fi interface.\n** Error: Error obtaining wireless information." %% device)
    sys.exit(0)

arguments = sys.argv[1:]
if arguments == ["-listallhardwareports"]:
    sys.stdout.write(%(ports)r)
elif len(arguments) == 2 and arguments[0] == "-getairportnetwork":
    if arguments[1] != "en0":
        not_wifi(arguments[1])
    print("Current Wi-Fi Network: %(joined)s")
elif len(arguments) == 2 and arguments[0] == "-listpreferredwirelessnetworks":
    if arguments[1] != "en0":
        not_wifi(arguments[1])
    print("Preferred networks on en0:")
    for name in names(load()):
        print("\t" + name)
elif len(arguments) == 3 and arguments[0] == "-removepreferredwirelessnetwork":
    if arguments[1] != "en0":
        not_wifi(arguments[1])
    data = load()
    key = "wifi.network.ssid." + arguments[2]
    if key not in data.get("KnownNetworks", {}):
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
    print("networksetup: unsupported here: %%s" %% " ".join(arguments), file=sys.stderr)
    sys.exit(1)
'''

_SECURITY = ["WPA2 Personal", "WPA2 Enterprise", "Open", "WPA3 Personal", "Open"]


def build(mac):
    known = {}
    order = []
    networks = hardware._PREFERRED_NETWORKS + ['Bar "L\'Angolo"']
    for index, name in enumerate(networks):
        key = "wifi.network.ssid." + name
        order.append(key)
        known[key] = {"SSIDString": name, "SecurityType": _SECURITY[index % len(_SECURITY)],
                      "AddedAt": int(mac.days_ago(400 - 60 * index)), "AutoJoinDisabled": False}
    mac.write_plist(_PREFERENCES, {"KnownNetworks": known, "PreferredOrder": order, "Version": 3200},
                    mtime=mac.days_ago(14))
    # The snapshot's two questions are recorded answers; the preferred networks change.
    mac.tool("/usr/sbin/networksetup",
             _NETWORKSETUP % {"preferences": _PREFERENCES, "joined": hardware._NETWORK, "ports": _PORTS},
             recorded=[(["-listallhardwareports"], _PORTS),
                       (["-getairportnetwork", "en0"], "Current Wi-Fi Network: %s\n" % hardware._NETWORK)])
