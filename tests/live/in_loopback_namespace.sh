#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# WebRTC's candidate gathering and connectivity checks can reach nothing but
# this machine's loopback. X, D-Bus, PipeWire and the browser bridge use
# file-system sockets and keep working inside.
set -e
if [ "$(id -u)" = 0 ]; then
    exec unshare --net sh -c 'ip link set lo up && exec "$@"' in_loopback_namespace "$@"
fi
exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$@"' in_loopback_namespace "$@"
