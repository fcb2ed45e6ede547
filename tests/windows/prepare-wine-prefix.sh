#!/bin/sh
# Makes or updates the Wine prefix named by WINEPREFIX for the Windows checks:
# no crash dialog, which would wait for a click on the virtual display, and
# windows that need no window manager, which the virtual display lacks.
#   prepare-wine-prefix.sh /usr/bin/wine
set -e
wine="$1"
"$wine" wineboot --init
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
