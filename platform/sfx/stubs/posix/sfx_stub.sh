#!/bin/sh
# Trimly self-extracting package, for POSIX systems.
#
#   sh PACKAGE                               asks for the items, the folder, a password
#   sh PACKAGE /auto FOLDER [/password TEXT] everything into FOLDER, no questions
#   sh PACKAGE /list                         the entries, one a line
#
# The zip archive follows this script in the same file (unzip -l PACKAGE shows it).
# Tools: python3 (its zipfile module); where there is none, Info-ZIP's unzip and
# zipinfo. Every entry is checked (its name, the password, its CRC) before anything is
# written; a name that would leave the folder (absolute, a drive, "..", a backslash)
# or a symbolic link refuses the whole package. Exit codes: 0 every entry written and
# checked, 1 failed, 2 bad command line.
#@TRIMLY_SFX_TEXTS@
SFX_TITLE=${SFX_T72701:-Trimly Self-Extractor}
SFX_FOLDER_PROMPT=${SFX_T72801:-Select Extract-to Path}
SFX_INTRO=${SFX_T72501:-}
SFX_LIST_PROMPT=${SFX_T72731:-Please select from the list below any item(s) you want to extract.}
SFX_FAILURE=${SFX_T71602:-The extraction process did not complete successfully.}

sfx_package=$0

# The work itself, in python3: mode (list, numbered, encrypted, extract), folder,
# chosen item numbers (blank: all); the password comes in SFX_PASSWORD, never on a
# command line.
sfx_python='
import os, shutil, stat, sys, tempfile, time, zipfile, zlib

package, mode, folder, chosen = sys.argv[1:5]

def refused(info):
    n = info.filename
    if not n or n.startswith("/") or "\\" in n or (len(n) > 1 and n[1] == ":"):
        return True
    if any(ord(c) < 32 or ord(c) == 127 for c in n) or ".." in n.split("/"):
        return True
    return stat.S_ISLNK(info.external_attr >> 16)

def complain(name, why):
    print(name + "\n  " + why, file=sys.stderr)

try:
    archive = zipfile.ZipFile(package)
    infos = archive.infolist()
except (OSError, zipfile.BadZipFile) as e:
    print("The archive in this package cannot be read: %s" % e, file=sys.stderr)
    sys.exit(1)

if mode in ("list", "numbered"):
    for number, info in enumerate(infos, 1):
        prefix = "%4d  " % number if mode == "numbered" else ""
        print("%s%12d  %s" % (prefix, info.file_size, info.filename))
    sys.exit(0)

try:
    picked = [infos[int(k) - 1] for k in chosen.split()] if chosen.strip() else infos
    if any(int(k) < 1 for k in chosen.split()):
        raise IndexError
except (ValueError, IndexError):
    print("No such item: %s" % chosen, file=sys.stderr)
    sys.exit(2)

if mode == "encrypted":
    sys.exit(0 if any(i.flag_bits & 1 for i in picked) else 1)

bad = [i for i in infos if refused(i)]
for i in bad:
    complain(i.filename, "refused: the name would leave the chosen folder")
if bad:
    print("Nothing was extracted.", file=sys.stderr)
    sys.exit(1)

password = os.environ.get("SFX_PASSWORD")
password = password.encode("utf-8") if password is not None else None
if password is None and any(i.flag_bits & 1 for i in picked):
    print("The archive is protected by a password; give it with /password.", file=sys.stderr)
    sys.exit(1)

def check(info):
    try:
        with archive.open(info, pwd=password) as f:
            while f.read(1 << 20):
                pass
        return None
    except RuntimeError:
        return "the password is not correct"
    except (zipfile.BadZipFile, zlib.error, EOFError) as e:
        if info.flag_bits & 1:
            return "the password is not correct, or the item is damaged (%s)" % e
        return "damaged (%s)" % e
    except NotImplementedError as e:
        return "stored in a way this program cannot read (%s)" % e

failed = False
for number, info in enumerate(picked, 1):
    if info.is_dir():
        continue
    print("Checking %d of %d: %s" % (number, len(picked), info.filename), file=sys.stderr)
    why = check(info)
    if why:
        complain(info.filename, why)
        failed = True
        if "password" in why:
            break
if failed:
    print("Nothing was extracted.", file=sys.stderr)
    sys.exit(1)

umask = os.umask(0)
os.umask(umask)
root = os.path.abspath(folder)

def make_folders(path):
    # Folders below the chosen one must not be links that lead the writing elsewhere.
    os.makedirs(path, exist_ok=True)
    here = path
    while len(here) > len(root):
        if os.path.islink(here) or not os.path.isdir(here):
            raise OSError("%s is not a plain folder" % here)
        here = os.path.dirname(here)

written = 0
for info in picked:
    parts = [p for p in info.filename.split("/") if p not in ("", ".")]
    target = os.path.join(root, *parts)
    try:
        if info.is_dir():
            make_folders(target)
            written += 1
            continue
        make_folders(os.path.dirname(target))
        fd, temp = tempfile.mkstemp(prefix=".trimly-sfx-", dir=os.path.dirname(target))
        try:
            with os.fdopen(fd, "wb") as out, archive.open(info, pwd=password) as f:
                shutil.copyfileobj(f, out, 1 << 20)
            stamp = time.mktime(info.date_time + (0, 0, -1))
            os.utime(temp, (stamp, stamp))
            os.chmod(temp, 0o666 & ~umask)
            os.replace(temp, target)
        except BaseException:
            os.unlink(temp)
            raise
        written += 1
    except (OSError, zipfile.BadZipFile, zlib.error, RuntimeError) as e:
        complain(info.filename, "could not be written (%s)" % e)
        failed = True
print("%d item(s) extracted to %s" % (written, folder))
sys.exit(1 if failed else 0)
'

sfx_tool() {
    case ${TRIMLY_SFX_TOOL:-} in
        python3 | unzip) echo "$TRIMLY_SFX_TOOL"; return ;;
    esac
    if command -v python3 >/dev/null 2>&1; then
        echo python3
    elif command -v unzip >/dev/null 2>&1 && command -v zipinfo >/dev/null 2>&1; then
        echo unzip
    else
        echo "$SFX_TITLE: this package needs python3 or unzip to extract itself." >&2
        echo none
    fi
}

# ---- the same work with Info-ZIP's unzip

sfx_unzip_names() {
    unzip -Z1 "$sfx_package" 2>/dev/null
}

sfx_unzip_encrypted() {
    # zipinfo writes t/b in capitals for an encrypted entry
    zipinfo -s "$sfx_package" 2>/dev/null | awk 'NF >= 9 && $5 ~ /^[TB]/ { found = 1 } END { exit !found }'
}

sfx_unzip_refused() {
    status=1
    while IFS= read -r name; do
        case $name in
            /* | *\\* | ?:* | .. | ../* | */.. | */../* | *[[:cntrl:]]*)
                printf '%s\n  refused: the name would leave the chosen folder\n' "$name" >&2
                status=0
                ;;
        esac
    done <<EOF
$(sfx_unzip_names)
EOF
    if zipinfo -s "$sfx_package" 2>/dev/null | grep -q '^l'; then
        echo "The archive holds symbolic links." >&2
        status=0
    fi
    return $status
}

# Escapes unzip's wildcards, so a chosen name means only itself.
sfx_unzip_pattern() {
    printf '%s\n' "$1" | sed 's/[][*?]/[&]/g'
}

sfx_unzip() {
    mode=$1 folder=$2 chosen=$3
    case $mode in
        list | numbered)
            number=0
            unzip -Zl "$sfx_package" 2>/dev/null | awk -v numbered="$([ "$mode" = numbered ] && echo 1)" '
                NF >= 10 && $1 ~ /^[-dl]/ {
                    name = $0; for (i = 1; i < 10; i++) sub(/^[^ ]+ +/, "", name)
                    n++
                    if (numbered) printf "%4d  ", n
                    printf "%12d  %s\n", $4, name
                }'
            return 0
            ;;
        encrypted)
            sfx_unzip_encrypted
            return
            ;;
    esac
    if sfx_unzip_refused; then
        echo "Nothing was extracted." >&2
        return 1
    fi
    set --
    if [ -n "$chosen" ]; then
        for k in $chosen; do
            name=$(sfx_unzip_names | sed -n "${k}p")
            if [ -z "$name" ]; then
                echo "No such item: $k" >&2
                return 2
            fi
            set -- "$@" "$(sfx_unzip_pattern "$name")"
        done
    fi
    if [ -z "${SFX_PASSWORD+set}" ] && sfx_unzip_encrypted; then
        echo "The archive is protected by a password; give it with /password." >&2
        return 1
    fi
    # -P puts the password on unzip's command line, which other local users can see
    # while it runs; python3, where it is installed, takes it from the environment.
    if ! unzip -tq ${SFX_PASSWORD+-P "$SFX_PASSWORD"} "$sfx_package" "$@" </dev/null >&2; then
        echo "Nothing was extracted." >&2
        return 1
    fi
    mkdir -p -- "$folder" || return 1
    unzip -qq -o ${SFX_PASSWORD+-P "$SFX_PASSWORD"} "$sfx_package" "$@" -d "$folder" </dev/null >&2 || return 1
    echo "Extracted to $folder"
}

sfx_run() {
    case $(sfx_tool) in
        python3) python3 -c "$sfx_python" "$sfx_package" "$1" "$2" "$3" ;;
        unzip) sfx_unzip "$1" "$2" "$3" ;;
        *) return 1 ;;
    esac
}

sfx_ask_password() {
    if [ ! -r /dev/tty ]; then
        return 1
    fi
    printf 'This archive is protected by a password. Password: ' >/dev/tty
    stty -echo </dev/tty 2>/dev/null
    IFS= read -r SFX_PASSWORD </dev/tty
    status=$?
    stty echo </dev/tty 2>/dev/null
    echo >/dev/tty
    export SFX_PASSWORD
    return $status
}

sfx_interactive() {
    echo "$SFX_TITLE"
    echo
    if [ -n "$SFX_INTRO" ]; then
        printf '%s\n\nGo on? [Y/n] ' "$SFX_INTRO"
        read -r answer || return 1
        case $answer in [Nn]*) return 1 ;; esac
    fi
    echo "$SFX_LIST_PROMPT"
    echo
    sfx_run numbered "" "" || return 1
    echo
    printf 'Item(s) to extract (numbers separated by blanks; Enter for all): '
    read -r chosen || return 1
    default=$(basename -- "$sfx_package")
    default=./${default%.*}
    printf '%s [%s]: ' "$SFX_FOLDER_PROMPT" "$default"
    read -r folder || return 1
    folder=${folder:-$default}
    if sfx_run encrypted "" "$chosen"; then
        sfx_ask_password || return 1
    fi
    if ! sfx_run extract "$folder" "$chosen"; then
        echo "$SFX_FAILURE" >&2
        return 1
    fi
}

sfx_main() {
    case ${1:-} in
        "")
            sfx_interactive
            return
            ;;
        /list)
            [ $# -eq 1 ] || { echo "Usage: sh PACKAGE [/auto FOLDER [/password TEXT] | /list]" >&2; return 2; }
            sfx_run list "" ""
            return
            ;;
        /auto)
            if [ $# -eq 2 ]; then
                unset SFX_PASSWORD
            elif [ $# -eq 4 ] && [ "$3" = /password ]; then
                SFX_PASSWORD=$4
                export SFX_PASSWORD
            else
                echo "Usage: sh PACKAGE [/auto FOLDER [/password TEXT] | /list]" >&2
                return 2
            fi
            sfx_run extract "$2" ""
            return
            ;;
    esac
    echo "Usage: sh PACKAGE [/auto FOLDER [/password TEXT] | /list]" >&2
    return 2
}

sfx_main "$@"
exit $?
