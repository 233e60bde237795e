#!/bin/sh
# Runs a command with an X display: the current one, or a private Xvfb server.
if [ -n "$DISPLAY" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
