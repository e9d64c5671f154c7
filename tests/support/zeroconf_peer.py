#!/usr/bin/python3
"""An independent mDNS peer for the tests and benchmarks (python3-zeroconf), on 127.0.0.1 only.

  zeroconf_peer.py announce TYPE NAME PORT SERVER ADDRESS [KEY=VALUE ...]
      Announces the service (TXT entries in the order given), prints "announced NAME", and on
      SIGTERM withdraws it with a goodbye and prints "withdrawn". ADDRESS "-" announces no address
      record for SERVER, as a player that left without a goodbye leaves its service behind.
  zeroconf_peer.py browse TYPE
      Prints "found NAME port=PORT server=SERVER txt=HEX" for each service that appears (after
      resolving it) and "removed NAME" for each that goes, until SIGTERM.

Run only inside the private network namespace of support/private_network.h.
"""
import signal
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

RESOLVE_TIMEOUT_MS = 3000
NO_ADDRESS = "-"

stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())


def say(*words):
    print(*words, flush=True)


def wait_for_stop():
    while not stop.wait(0.1):
        pass


def announce(zc, service_type, name, port, server, address, entries):
    properties = {}
    for entry in entries:
        key, _, value = entry.partition("=")
        properties[key.encode()] = value.encode()
    addresses = [] if address == NO_ADDRESS else [socket.inet_aton(address)]
    info = ServiceInfo(service_type, f"{name}.{service_type}", port=int(port),
                       properties=properties, server=server, addresses=addresses)
    zc.register_service(info)
    say("announced", name)
    wait_for_stop()
    zc.unregister_service(info)
    say("withdrawn")


def browse(zc, service_type):
    def on_change(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Added:
            info = zeroconf.get_service_info(service_type, name, timeout=RESOLVE_TIMEOUT_MS)
            if info is None:
                say("unresolved", name)
            else:
                say("found", name, f"port={info.port}", f"server={info.server}",
                    f"txt={info.text.hex()}")
        elif state_change is ServiceStateChange.Removed:
            say("removed", name)

    browser = ServiceBrowser(zc, service_type, handlers=[on_change])
    say("browsing")
    wait_for_stop()
    browser.cancel()


def main(argv):
    zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
    try:
        if argv[1] == "announce":
            announce(zc, *argv[2:7], argv[7:])
        elif argv[1] == "browse":
            browse(zc, argv[2])
        else:
            raise SystemExit(f"unknown command {argv[1]}")
    finally:
        zc.close()


if __name__ == "__main__":
    main(sys.argv)
