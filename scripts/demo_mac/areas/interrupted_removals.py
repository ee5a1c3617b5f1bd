"""Removals a crash interrupted, as their recovery folders leave them: an emptying of the Trash
stopped with an item inside its recovery folder, and two moves of a sandboxed application's
cache entry to the Trash, one stopped after its journal was written and one with the entry
already staged. The next scan settles each by its journal: the item and the entry are back in
place, and the folders with nothing to recover are gone."""

import json

from ..builder import KIB
from ..content import uuid_text


def build(mac):
    rng = mac.rng("interrupted_removals")

    # The Trash: "Foto vacanze" was being emptied; two of its photos were deleted already.
    trash = "~/.Trash"
    stage = trash + "/.corvane-trash-recovery-" + uuid_text(rng)
    mac.mkdir(stage, mode=0o700, mtime=mac.days_ago(3))
    for index in (3, 4, 5):
        mac.write_random(stage + "/payload/IMG_%04d.jpg" % index, mac.size(180 * KIB), mtime=mac.days_ago(45),
                         header=b"\xff\xd8\xff\xe0")
    mac.mkdir(stage + "/payload", mtime=mac.days_ago(40))
    journal = {"version": 1, "sourceID": "trash-home", "rootPath": mac.home + "/.Trash", "originalName": "Foto vacanze",
               "entryID": "trash:" + "0" * 64, "fingerprint": "0" * 64}
    mac.write_text(stage + "/transaction.json", json.dumps(journal, separators=(",", ":")), mode=0o600,
                   mtime=mac.days_ago(3))

    # A container cache: one move stopped right after its journal, one with its entry staged.
    caches = "~/Library/Containers/com.apple.Notes/Data/Library/Caches"
    caches_path = mac.home + caches[1:]  # the Mac's spelling: the demo is the same wherever it lies
    empty = caches + "/.corvane-cache-recovery-" + uuid_text(rng)
    mac.mkdir(empty, mode=0o700, mtime=mac.days_ago(2))
    mac.write_text(empty + "/.corvane-transaction.json",
                   json.dumps({"root": caches_path, "name": "com.apple.Notes", "fingerprint": "0" * 64},
                              separators=(",", ":")),
                   mode=0o600, mtime=mac.days_ago(2))
    staged = caches + "/.corvane-cache-recovery-" + uuid_text(rng)
    mac.mkdir(staged, mode=0o700, mtime=mac.days_ago(2))
    mac.write_random(staged + "/Thumbnails/notes-index.db", mac.size(96 * KIB), mtime=mac.days_ago(9))
    mac.write_text(staged + "/.corvane-transaction.json",
                   json.dumps({"root": caches_path, "name": "Thumbnails", "fingerprint": "0" * 64},
                              separators=(",", ":")),
                   mode=0o600, mtime=mac.days_ago(2))
