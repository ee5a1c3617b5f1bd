"""Generator of the demo Mac: a folder laid out like a Mac's disk, with realistic content.

Run it through scripts/make-demo-mac. Each feature area lives in its own module under
areas/ and is listed in areas.AREAS; see README.md in this folder.
"""
