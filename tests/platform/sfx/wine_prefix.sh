#!/bin/sh
# Starts (start) or ends (stop) the private Wine prefix that the Windows stub tests
# share, so Wine's slow first start is paid once per test run.
set -u
action=$1 prefix=$2 wine=$3 server=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all
[ -n "$wine" ] || exit 0
case $action in
    start)
        rm -rf "$prefix"
        mkdir -p "$prefix"
        began=$(date +%s)
        "$wine" wineboot --init >/dev/null 2>&1
        echo "Wine prefix ready in $(($(date +%s) - began)) s"
        ;;
    stop)
        [ -n "$server" ] && "$server" -k >/dev/null 2>&1
        rm -rf "$prefix"
        ;;
esac
exit 0
