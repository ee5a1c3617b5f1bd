"""Feature areas of the demo Mac, built in this order (the skeleton first, tools last).

Each module has a docstring saying what it lays out and a build(mac) function that writes
through demo_mac.builder.DemoMac. To add an area, add a module and list its name here.
"""

from importlib import import_module

_ORDER = (
    "system",
    "caches",
    "runtime_folders",
    "logs",
    "library",
    "developer",
    "ai_tools",
    "simulators",
    "mail",
    "time_machine",
    "personal_files",
    "file_review",
    "downloads",
    "duplicates",
    "similar_images",
    "icloud",
    "trash",
    "space_map",
    "interrupted_removals",
    "applications",
    "application_data",
    "universal_apps",
    "code_signing",
    "integrity",
    "startup_items",
    "recent_items",
    "wifi",
    "hardware",
    "browsers",
    "tcc",
    "device_services",
    "background_items",
    "tools",
)

AREAS = [import_module(f".{name}", __name__) for name in _ORDER]
