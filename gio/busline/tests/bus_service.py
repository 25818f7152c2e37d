#!/usr/bin/python3
"""A small D-Bus service for the busline tests, written with python3-gi.

    bus_service.py ADDRESS [NAME]   serve on the message bus at ADDRESS
                                    (DBUS_STARTER_ADDRESS when ADDRESS is "-")
    bus_service.py --peer DIR       serve one peer-to-peer endpoint in DIR

It prints "ready" (for --peer: "ready ADDRESS") once it serves, and one line
"signal PATH INTERFACE.MEMBER PARAMETERS" for every signal of the interface
org.example.Probe it receives. Stopped by SIGTERM.
"""
import os
import signal
import sys

from gi.repository import Gio, GLib

MAIN_XML = """
<node>
  <interface name="org.example.Busline">
    <annotation name="org.example.Level" value="top"/>
    <method name="Echo">
      <annotation name="org.example.Note" value="plain"/>
      <arg direction="in" type="s" name="text"/>
      <arg direction="out" type="s" name="echoed"/>
    </method>
    <method name="Add">
      <arg direction="in" type="i" name="a"/>
      <arg direction="in" type="i" name="b"/>
      <arg direction="out" type="i" name="sum"/>
    </method>
    <method name="Count">
      <arg direction="in" type="as" name="words"/>
      <arg direction="in" type="a{sv}" name="extra"/>
      <arg direction="out" type="u" name="count"/>
    </method>
    <method name="Ping"/>
    <method name="EmitChanged">
      <arg direction="in" type="s" name="word"/>
    </method>
    <signal name="Changed">
      <arg type="s" name="word"/>
      <arg type="u" name="count"/>
    </signal>
    <property type="s" name="Name" access="read"/>
    <property type="u" name="Level" access="readwrite"/>
    <property type="s" name="Secret" access="write"/>
  </interface>
</node>
"""

CHILD_XML = """
<node>
  <interface name="org.example.Child">
    <property type="s" name="Id" access="read"/>
  </interface>
</node>
"""

# An object that answers introspection itself, naming a child outside its
# own subtree.
ODD_XML = """<node>
  <node name="/elsewhere/x"/>
  <node name="inner"/>
</node>
"""

INTROSPECTABLE_XML = """
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg direction="out" type="s" name="xml"/>
    </method>
  </interface>
</node>
"""

main_info = Gio.DBusNodeInfo.new_for_xml(MAIN_XML).interfaces[0]
child_info = Gio.DBusNodeInfo.new_for_xml(CHILD_XML).interfaces[0]
introspectable_info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTABLE_XML).interfaces[0]
level = [7]


def main_method(connection, sender, path, interface, method, params, invocation):
    if method == "Echo":
        invocation.return_value(GLib.Variant("(s)", (params[0],)))
    elif method == "Add":
        invocation.return_value(GLib.Variant("(i)", (params[0] + params[1],)))
    elif method == "Count":
        invocation.return_value(GLib.Variant("(u)", (len(params[0]) + len(params[1]),)))
    elif method == "Ping":
        invocation.return_value(None)
    elif method == "EmitChanged":
        connection.emit_signal(None, path, "org.example.Busline", "Changed",
                               GLib.Variant("(su)", (params[0], len(params[0]))))
        invocation.return_value(None)


def main_get(connection, sender, path, interface, name):
    if name == "Name":
        return GLib.Variant("s", "busline-test")
    if name == "Level":
        return GLib.Variant("u", level[0])
    return None


def main_set(connection, sender, path, interface, name, value):
    if name == "Level":
        level[0] = value.unpack()
    return True


def child_get(connection, sender, path, interface, name):
    return GLib.Variant("s", path.rsplit("/", 1)[1])


def odd_method(connection, sender, path, interface, method, params, invocation):
    invocation.return_value(GLib.Variant("(s)", (ODD_XML,)))


def on_probe(connection, sender, path, interface, member, params):
    print("signal %s %s.%s %s" % (path, interface, member, params.print_(True)), flush=True)


def serve(connection):
    connection.register_object("/org/example/Busline", main_info, main_method, main_get, main_set)
    for name in ("a", "b"):
        connection.register_object("/org/example/Busline/child/" + name, child_info, None,
                                   child_get, None)
    connection.register_object("/org/example/Odd", introspectable_info, odd_method, None, None)
    connection.signal_subscribe(None, "org.example.Probe", None, None, None,
                                Gio.DBusSignalFlags.NONE, on_probe)


def run_on_bus(address, name, loop):
    if address == "-":
        address = os.environ["DBUS_STARTER_ADDRESS"]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    serve(connection)

    def acquired(conn, acquired_name):
        print("ready", flush=True)

    def lost(conn, lost_name):
        loop.quit()

    # Ends with the bus: an activated service must not outlive it.
    connection.connect("closed", lambda *args: loop.quit())
    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    return connection


def run_peer(directory, loop):
    server = Gio.DBusServer.new_sync("unix:dir=" + directory, Gio.DBusServerFlags.NONE,
                                     Gio.dbus_generate_guid(), None, None)
    peers = []

    def on_new_connection(srv, connection):
        peers.append(connection)
        serve(connection)
        return True

    server.connect("new-connection", on_new_connection)
    server.start()
    print("ready " + server.get_client_address(), flush=True)
    return server, peers


def main():
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    if sys.argv[1] == "--peer":
        keep = run_peer(sys.argv[2], loop)
    else:
        keep = run_on_bus(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "org.example.Busline",
                          loop)
    loop.run()
    del keep


main()
