# Sourced by the scripts that start a simulated IO24 module.

# The tool gives the module 0.1 s to answer. On a loaded machine (two test jobs, busy loops, a
# sanitizer build or an emulator) an ordinary process can wait longer than that for a core, and
# the run then rightly ends with "pas de réponse correcte". As root, the module runs under the
# real-time FIFO policy, so it answers the moment a request reaches it, as a real module does;
# elsewhere it runs as it is. Usage: "${punctual[@]}" COMMAND...
punctual=()
if [[ $(id -u) -eq 0 ]] && chrt -f 1 true 2>/dev/null; then
  punctual=(chrt -f 1)
fi
