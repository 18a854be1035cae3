#!/usr/bin/env bash
# Checks that every include of the sources points down the layers, never up:
#   app, cli  ->  gui  ->  core
# and inside the core:
#   base  <-  datastore  <-  every other core room (contacts, grid, imports, ...)
# base includes base only; datastore includes base and datastore only; the core never includes
# gui, app or cli; gui never includes app or cli. Prints each offending line and exits 1.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# The rank of a core room: base 0, datastore 1, every other room 2. base and datastore include
# only rooms of a lower rank or themselves; the rooms above them include any core room.
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src/core src/gui --include='*.h' --include='*.cpp' |
  awk '
    function rank(room) { return room == "base" ? 0 : (room == "datastore" ? 1 : 2) }
    {
      split($0, parts, ":")
      file = parts[1]; line = parts[2]
      if (match($0, /"[^"]*"/) == 0) next
      target = substr($0, RSTART + 1, RLENGTH - 2)
      split(file, f, "/"); split(target, t, "/")
      layer = f[2]; room = f[3]; targetLayer = t[1]; targetRoom = t[2]
      problem = ""
      if (layer == "core" && (targetLayer == "gui" || targetLayer == "app" || targetLayer == "cli"))
        problem = "the core includes " target
      else if (layer == "gui" && (targetLayer == "app" || targetLayer == "cli"))
        problem = "the gui includes " target
      else if (layer == "core" && targetLayer == "core" && room != targetRoom && rank(room) < 2 &&
               rank(targetRoom) >= rank(room))
        problem = "core/" room " includes the higher room core/" targetRoom " (" target ")"
      if (problem != "") { print "check-includes: " file ":" line ": " problem; failures++ }
    }
    END {
      if (failures > 0) { print "check-includes: " failures " include(s) point up the layers"; exit 1 }
      print "check-includes: every include points down the layers"
    }'
