"""The machine the demo Mac stands for: a 14-inch MacBook Pro on battery charge and Wi-Fi.

- The System Management Controller's key store, the file the helper daemon reads and writes in
  place of the Mac's AppleSMC service (/private/var/db/AppleSMC.keystore.json): two fans in
  automatic mode with their minimum, maximum, actual and target speeds, a few temperature
  sensors, and the machine's thermal state. Values are written by type ("flt " speeds, "sp78"
  temperatures, "ui8 " counts and modes); the daemon keeps the raw bytes beside them once it
  writes a key.
- Stand-in tools printing the MacBook's recorded outputs: scutil, system_profiler,
  memory_pressure, vm_stat, sysctl (hw.memsize, vm.swapusage), pmset (battery at 87 %,
  charging) and ioreg (the battery controller), each declaring its recorded answers on
  "# recorded answer:" lines, which Corvane reads instead of starting the script;
  networksetup (a Wi-Fi port en0, the network it is joined to and the remembered networks
  below) comes with the wifi area, which also forgets networks. ps and route are left to
  Corvane's own stand-ins, so processes and the network counters are the host's.
- The device state stand-in (/private/var/db/io.corvane.DeviceState.json): the Wi-Fi network
  en0 is joined to, the paired Bluetooth accessories (a two-part headset with a battery per
  side, a keyboard, a mouse that is not connected) and the mount of the external disk
  /Volumes/Archivio Foto."""

import json

_STORE = "/private/var/db/AppleSMC.keystore.json"
_DEVICE_STATE = "/private/var/db/io.corvane.DeviceState.json"

# (minimum, maximum, actual) in revolutions per minute, like a 14-inch laptop's two fans.
_FANS = [(1200.0, 5779.0, 1337.0), (1200.0, 6241.0, 1402.0)]

_SENSORS = {
    "TC0P": 47.5,   # processor proximity
    "TG0P": 44.25,  # graphics proximity
    "TB0T": 31.0,   # battery
    "Ts0P": 29.75,  # palm rest
}

_NETWORK = "Casa Bianchi"
_PREFERRED_NETWORKS = [_NETWORK, "Biblioteca Sala Borsa", "Trenitalia WiFi", "iPhone di Giulia"]


_SYSTEM_PROFILER = """{
  "SPHardwareDataType" : [
    {
      "_name" : "hardware_overview",
      "activation_lock_status" : "activation_lock_disabled",
      "boot_rom_version" : "10151.121.1",
      "chip_type" : "Apple M3 Pro",
      "machine_model" : "Mac15,6",
      "machine_name" : "MacBook Pro",
      "model_number" : "MRX33T/A",
      "number_processors" : "proc 11:5:6",
      "os_loader_version" : "10151.121.1",
      "physical_memory" : "18 GB"
    }
  ]
}
"""

_VM_STAT = """Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                                {free}.
Pages active:                             {active}.
Pages inactive:                           {inactive}.
Pages speculative:                          {speculative}.
Pages throttled:                               0.
Pages wired down:                         {wired}.
Pages purgeable:                            3817.
"Translation faults":                  613244171.
Pages copy-on-write:                    18120542.
Pages zero filled:                     301844380.
Pages reactivated:                       4416230.
Pages purged:                            1263395.
File-backed pages:                        243907.
Anonymous pages:                          415246.
Pages stored in compressor:               381932.
Pages occupied by compressor:             {compressor}.
Decompressions:                          3619478.
Compressions:                            6119832.
Pageins:                                11024561.
Pageouts:                                  92338.
Swapins:                                       0.
Swapouts:                                      0.
"""

_IOREG = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
\t<dict>
\t\t<key>AdapterDetails</key>
\t\t<dict>
\t\t\t<key>Description</key>
\t\t\t<string>pd charger</string>
\t\t\t<key>Watts</key>
\t\t\t<integer>70</integer>
\t\t</dict>
\t\t<key>AppleRawMaxCapacity</key>
\t\t<integer>{max_capacity}</integer>
\t\t<key>CycleCount</key>
\t\t<integer>{cycles}</integer>
\t\t<key>DesignCapacity</key>
\t\t<integer>6249</integer>
\t\t<key>DesignCycleCount9C</key>
\t\t<integer>1000</integer>
\t\t<key>ExternalConnected</key>
\t\t<true/>
\t\t<key>InstantAmperage</key>
\t\t<integer>{amperage}</integer>
\t\t<key>IsCharging</key>
\t\t<true/>
\t\t<key>PowerTelemetryData</key>
\t\t<dict>
\t\t\t<key>SystemPowerIn</key>
\t\t\t<integer>{system_power}</integer>
\t\t</dict>
\t\t<key>Temperature</key>
\t\t<integer>{temperature}</integer>
\t\t<key>Voltage</key>
\t\t<integer>{voltage}</integer>
\t</dict>
</array>
</plist>
"""


def _key_store(mac, rng):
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


def _tools(mac, rng):
    """What the Mac's tools print for the snapshot's questions, as data our stand-ins read."""
    name = "MacBook Pro di %s" % mac.user
    mac.tool_data("scutil", [(["--get", "ComputerName"], name + "\n"), (["--get", "LocalHostName"], "MacBook-Pro\n"),
                             (None, "", 1, "not set\n")])
    mac.tool_data("system_profiler", [(["SPHardwareDataType", "-json"], _SYSTEM_PROFILER),
                                      (None, "", 1, "usage: system_profiler SPHardwareDataType -json\n")])

    free_percentage = 58 + rng.randint(0, 6)
    pressure = ("The system has 19327352832 (1179648 pages with a page size of 16384).\n\n"
                "Stats: \nPages free: 31204 \nPages purgeable: 3817 \nPages purged: 1263395 \n\n"
                "Swap I/O:\nSwapins: 0 \nSwapouts: 0 \n\n"
                "System-wide memory free percentage: %d%%\n" % free_percentage)
    mac.tool_data("memory_pressure", [(["-Q"], pressure), ([], pressure)])
    vm_stat = _VM_STAT.format(free=31204 + rng.randint(0, 2000), active=402118, inactive=389611, speculative=11907,
                              wired=198244, compressor=118516)
    mac.tool_data("vm_stat", [([], vm_stat)])
    swap = "total = 2048.00M  used = 1024.50M  free = 1023.50M  (encrypted)"
    mac.tool_data("sysctl", [(["-n", "hw.memsize"], "19327352832\n"), (["hw.memsize"], "hw.memsize: 19327352832\n"),
                             (["vm.swapusage"], "vm.swapusage: %s\n" % swap), (["-n", "vm.swapusage"], swap + "\n"),
                             (None, "", 1, "sysctl: unknown oid\n")])
    battery = ("Now drawing from 'AC Power'\n"
               " -InternalBattery-0 (id=23331939)\t87%; charging; 0:41 remaining present: true\n")
    mac.tool_data("pmset", [(["-g", "batt"], battery), (None, "", 1, "usage: pmset -g batt\n")])
    controller = _IOREG.format(max_capacity=5912 - rng.randint(0, 60), cycles=187 + rng.randint(0, 20), amperage=2350,
                               system_power=14820, temperature=3055, voltage=12730)
    mac.tool_data("ioreg", [(["-rn", "AppleSmartBattery", "-a"], controller), (None, "")])


def _device_state(mac, rng):
    state = {
        "wifi": {"en0": {"ssid": _NETWORK, "security": "wpa3Transition", "rssi": -55 - rng.randint(0, 8)}},
        "bluetooth": [
            {"address": "a4-c6-f0-2b-91-5e", "name": "Cuffie di %s" % mac.user, "paired": True, "connected": True,
             "battery": {"batteryPercentLeft": 80, "batteryPercentRight": 75, "batteryPercentCase": 41}},
            {"address": "d8-4c-90-11-7a-02", "name": "Tastiera", "paired": True, "connected": True,
             "battery": {"batteryPercentSingle": 64}},
            {"address": "f0-b3-ec-40-8e-19", "name": "Mouse", "paired": True, "connected": False,
             "battery": {"batteryPercentSingle": 22}},
        ],
        "volumes": [
            {"path": "/Volumes/Archivio Foto", "source": "/dev/disk4s2", "name": "Archivio Foto",
             "removable": True, "internal": False, "uuid": "7A1C3E52-94B0-4D6F-8E21-5B9C0D3F6A18",
             "fileSystemID": [16777234, 27]},
        ],
    }
    mac.write_text(_DEVICE_STATE, json.dumps(state, indent=2, ensure_ascii=False) + "\n", mtime=mac.days_ago(0.01))


def build(mac):
    rng = mac.rng("hardware")
    _key_store(mac, rng)
    _tools(mac, rng)
    _device_state(mac, rng)
