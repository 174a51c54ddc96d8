#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (Debian 12, as root).
# Quick when everything is there: apt is only asked for what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev
    libzip-dev zip unzip p7zip-full
    # the zip engine deflates the blocks of its parallel jobs with libdeflate
    libdeflate-dev
    libgmime-3.0-dev libglib2.0-dev libcli11-dev
    python3 util-linux locales msmtp
    qt6-base-dev fonts-dejavu-core
    xvfb xauth
    # the desktop's MIME database: the add-in asks it through GIO for the default zip
    # program; the tests read the desktop's answer with `gio mime` and check the
    # installed desktop entries
    xdg-utils libglib2.0-bin desktop-file-utils
    # the installed tree and the Debian package: manual pages, cpack's shlibdeps, lintian
    man-db dpkg-dev file lintian
    # Trimview asks the shared MIME database whether an entry is a program or a launcher
    shared-mime-info
    # the Windows self-extractor stub: cross compiler, its zlib, and Wine to test it
    gcc-mingw-w64-x86-64 libz-mingw-w64-dev wine64
    # the results report is checked in a real browser
    chromium
    # mail a server owns: a real Dovecot, a sync client and an indexer read what the host wrote
    dovecot-imapd isync notmuch
    # the IMAP store's TLS (GIO's TLS backend); the tests make their certificates with openssl
    glib-networking openssl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests pin number and date formatting to these locales.
for loc in en_US.UTF-8 de_DE.UTF-8; do
    if ! locale -a 2>/dev/null | grep -qix "${loc/UTF-8/utf8}"; then
        sudo_cmd=()
        [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
        echo "Generating locale ${loc}"
        "${sudo_cmd[@]}" localedef -i "${loc%%.*}" -f UTF-8 "${loc}"
    fi
done
