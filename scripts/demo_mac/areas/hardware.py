"""The System Management Controller's key store: the file the helper daemon reads and writes in
place of the Mac's AppleSMC service (/private/var/db/AppleSMC.keystore.json). Two fans in
automatic mode with their minimum, maximum, actual and target speeds, a few temperature
sensors, and the machine's thermal state. Values are written by type ("flt " speeds, "sp78"
temperatures, "ui8 " counts and modes); the daemon keeps the raw bytes beside them once it
writes a key."""

import json

_STORE = "/private/var/db/AppleSMC.keystore.json"

# (minimum, maximum, actual) in revolutions per minute, like a 14-inch laptop's two fans.
_FANS = [(1200.0, 5779.0, 1337.0), (1200.0, 6241.0, 1402.0)]

_SENSORS = {
    "TC0P": 47.5,   # processor proximity
    "TG0P": 44.25,  # graphics proximity
    "TB0T": 31.0,   # battery
    "Ts0P": 29.75,  # palm rest
}


def build(mac):
    rng = mac.rng("hardware")
    keys = {"FNum": {"type": "ui8 ", "value": len(_FANS)}}
    for index, (minimum, maximum, actual) in enumerate(_FANS):
        actual += rng.randint(0, 40)
        keys["F%dmd" % index] = {"type": "ui8 ", "value": 0}
        keys["F%dMn" % index] = {"type": "flt ", "value": minimum}
        keys["F%dMx" % index] = {"type": "flt ", "value": maximum}
        keys["F%dAc" % index] = {"type": "flt ", "value": actual}
        keys["F%dTg" % index] = {"type": "flt ", "value": actual}
    for name, celsius in _SENSORS.items():
        keys[name] = {"type": "sp78", "value": celsius + rng.randint(0, 8) / 4}
    store = {"thermalState": "nominal", "keys": keys}
    mac.write_text(_STORE, json.dumps(store, indent=2) + "\n", mtime=mac.days_ago(0.01))
