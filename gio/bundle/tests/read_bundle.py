#!/usr/bin/python3
"""Reads a bundle file through GIO and prints what GIO sees, for the tests:

    read_bundle.py FILE

For every entry, depth first in GIO's order: "PATH SIZE FLAGS HEX" with the
entry's uncompressed data in hex; for every directory: "PATH/ [CHILD ...]".
"""
import sys

from gi.repository import Gio, GLib

resource = Gio.Resource.load(sys.argv[1])


def walk(path):
    children = resource.enumerate_children(path, Gio.ResourceLookupFlags.NONE)
    print("%s [%s]" % (path, " ".join(children)))
    for child in children:
        full = path + child
        if child.endswith("/"):
            walk(full)
            continue
        ok, size, flags = resource.get_info(full, Gio.ResourceLookupFlags.NONE)
        data = resource.lookup_data(full, Gio.ResourceLookupFlags.NONE).get_data()
        print("%s %d %d %s" % (full, size, flags, data.hex()))


try:
    walk("/")
except GLib.Error as error:
    # An empty bundle has no root directory entry.
    print("error: %s" % error.message)
