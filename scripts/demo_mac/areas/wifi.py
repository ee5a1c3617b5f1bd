"""The Wi-Fi networks the demo Mac remembers (/Library/Preferences/SystemConfiguration/
com.apple.airport.preferences.plist): the hardware area's network en0 is joined to, the others
it remembers, and one with quotes in its name; and what `networksetup` prints of the hardware
ports and the joined network, as data Corvane's networksetup stand-in reads (it lists and forgets
the preferred networks from the preferences itself)."""

from . import hardware

_PREFERENCES = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist"

_PORTS = ("\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: a4:83:e7:5c:21:0e\n\n"
          "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\nEthernet Address: 36:1c:9d:45:12:80\n\n"
          "VLAN Configurations\n===================\n")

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
    # The snapshot's two questions are recorded answers; the preferred networks are listed and
    # forgotten by Corvane's networksetup stand-in from the preferences above.
    mac.tool_data("networksetup", [(["-listallhardwareports"], _PORTS),
                                   (["-getairportnetwork", "en0"], "Current Wi-Fi Network: %s\n" % hardware._NETWORK)])
