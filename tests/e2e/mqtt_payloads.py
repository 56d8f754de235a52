#!/usr/bin/env python3
"""Checks what a subscriber printed ("RETAINED TOPIC PAYLOAD" per line) by parsing each JSON
payload: the Home Assistant configs of a station, or its numbered events.

Usage: mqtt_payloads.py configs LOG NODE PREFIX MODEL NAME_OF_1 NAME_OF_16
       mqtt_payloads.py events LOG FIRST_SEQ COUNT
Prints one config as published, or the run of events, and exits 1 on any mismatch."""
import json
import sys


def lines(path):
    with open(path, encoding="utf-8") as log:
        for line in log:
            line = line.rstrip("\n")
            parts = line.split(" ", 2)
            if len(parts) == 3:
                yield parts[0], parts[1], parts[2]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def configs(path, node, prefix, model, first_name, last_name):
    found = {}
    for _, topic, payload in lines(path):
        if topic.startswith("homeassistant/") and topic.endswith("/config") and payload:
            found[topic] = json.loads(payload)  # the last one of each topic
    names = {1: first_name, 16: last_name}
    device = None
    for n in range(1, 17):
        topic = "homeassistant/binary_sensor/%s_io24_%d/config" % (node, n)
        if topic not in found:
            fail("no config on " + topic)
        config = found[topic]
        name = names.get(n, str(n))
        expected = {
            "name": name,
            "unique_id": "retrosig_%s_io24_%d" % (node, n),
            "state_topic": prefix + name,
            "payload_on": "ACTIVE",
            "payload_off": "INACTIVE",
            "device_class": "occupancy",
            "availability_topic": "retrosig/%s/status" % node,
        }
        for key, value in expected.items():
            if config.get(key) != value:
                fail("%s: %s is %r, not %r" % (topic, key, config.get(key), value))
        if config["device"]["model"] != model or not config["device"]["sw_version"]:
            fail("%s: device %r" % (topic, config["device"]))
        if device is not None and config["device"] != device:
            fail("%s: a device of its own" % topic)
        device = config["device"]
    problem = found.get("homeassistant/binary_sensor/%s_probleme/config" % node)
    if not problem or problem.get("device_class") != "problem" or \
            problem.get("state_topic") != "retrosig/%s/probleme" % node:
        fail("problem config: %r" % problem)
    print(json.dumps(found["homeassistant/binary_sensor/%s_io24_1/config" % node],
                     ensure_ascii=False, indent=1))


def events(path, first, count):
    seen = [json.loads(payload) for _, _, payload in lines(path)]
    seqs = [event["seq"] for event in seen]
    if seqs != list(range(first, first + count)):
        fail("seq %r, not %d..%d" % (seqs, first, first + count - 1))
    for event in seen:
        if set(event) != {"seq", "entree", "nom", "etat", "t"} or \
                event["etat"] not in ("ACTIVE", "INACTIVE") or not event["t"].endswith("Z"):
            fail("event %r" % event)
        print(json.dumps(event, ensure_ascii=False))


if sys.argv[1] == "configs":
    configs(*sys.argv[2:8])
elif sys.argv[1] == "events":
    events(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    fail("unknown check " + sys.argv[1])
