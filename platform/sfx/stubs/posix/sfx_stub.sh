#!/bin/sh
# Trimly self-extracting package, for POSIX systems.
#
#   sh PACKAGE                               asks for the items, the folder, a password
#   sh PACKAGE /auto FOLDER [/password TEXT] everything into FOLDER, no questions
#   sh PACKAGE /list                         the entries, one a line
#
# The zip archive follows this script in the same file (unzip -l PACKAGE shows it).
# Tools: python3 (its zipfile module); where there is none, Info-ZIP's unzip and
# zipinfo. Every entry is checked (its name, the password, its size and CRC) before
# anything is written; a name that would leave the folder (absolute, a drive, "..", a
# backslash), ".", a name with a control character (a line break), a symbolic link, or a
# folder of the destination that is a link refuses the whole package. Exit codes: 0 every entry written and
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
import os, stat, sys, time, zipfile, zlib

package, mode, folder, chosen = sys.argv[1:5]

def refused(info):
    # The same list as the unzip path below and the Windows stub: a name that would
    # leave the folder (absolute, a drive, "..", a backslash), "." (the folder itself),
    # control characters (line breaks among them) and symbolic links.
    n = info.filename
    if not n or n.startswith("/") or "\\" in n or (len(n) > 1 and n[1] == ":"):
        return True
    if any(ord(c) < 32 or ord(c) == 127 for c in n):
        return True
    if any(p in (".", "..") for p in n.split("/")):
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
        got = 0
        with archive.open(info, pwd=password) as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                got += len(block)
        if got != info.file_size:
            return "damaged (%d bytes where %d were declared)" % (got, info.file_size)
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

def parts_of(info):
    return [p for p in info.filename.split("/") if p]

# Folders below the chosen one must not be links (or files) that would lead the writing
# elsewhere: every part already there is looked at (lstat) before anything is written.
def blocked(info):
    parts = parts_of(info)
    here = root
    for part in parts if info.is_dir() else parts[:-1]:
        here = os.path.join(here, part)
        try:
            st = os.lstat(here)
        except FileNotFoundError:
            return None
        if not stat.S_ISDIR(st.st_mode):
            return here
    return None

in_the_way = [(i, blocked(i)) for i in picked]
in_the_way = [(i, b) for i, b in in_the_way if b]
for i, b in in_the_way:
    complain(i.filename, "refused: %s is a link or a file, not a folder" % b)
if in_the_way:
    print("Nothing was extracted.", file=sys.stderr)
    sys.exit(1)

# Writing goes folder by folder through descriptors opened without following links, so
# a link made meanwhile fails the entry instead of leading it elsewhere.
NOFOLLOW_DIR = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)

def open_folder(parts):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for part in parts:
            try:
                os.mkdir(part, 0o777, dir_fd=fd)
            except FileExistsError:
                pass
            inner = os.open(part, NOFOLLOW_DIR, dir_fd=fd)
            os.close(fd)
            fd = inner
        return fd
    except BaseException:
        os.close(fd)
        raise

os.makedirs(root, exist_ok=True)
written = 0
for info in picked:
    parts = parts_of(info)
    try:
        if info.is_dir():
            os.close(open_folder(parts))
            written += 1
            continue
        dfd = open_folder(parts[:-1])
        try:
            temp = ".trimly-sfx-%d-%d" % (os.getpid(), written)
            out_fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600,
                             dir_fd=dfd)
            try:
                got = 0
                with os.fdopen(out_fd, "wb") as out, archive.open(info, pwd=password) as f:
                    while True:
                        block = f.read(1 << 20)
                        if not block:
                            break
                        got += len(block)
                        out.write(block)
                    if got != info.file_size:
                        raise OSError("%d bytes where %d were declared" % (got, info.file_size))
                    out.flush()
                    os.chmod(out.fileno(), 0o666 & ~umask)
                    stamp = time.mktime(info.date_time + (0, 0, -1))
                    os.utime(out.fileno(), (stamp, stamp))
                # A link or file at the place itself is replaced, never written through.
                os.replace(temp, parts[-1], src_dir_fd=dfd, dst_dir_fd=dfd)
            except BaseException:
                try:
                    os.unlink(temp, dir_fd=dfd)
                except OSError:
                    pass
                raise
        finally:
            os.close(dfd)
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
    sfx_r_status=1
    while IFS= read -r sfx_r_name; do
        # The same list as the python3 path and the Windows stub. zipinfo shows a control
        # character as ^ and a letter (^J a line break), so that is refused too.
        case /$sfx_r_name/ in
            //* | *\\* | /?:* | */../* | */./* | *[[:cntrl:]]* | *^[@A-Z[\\\]^_?]*)
                printf '%s\n  refused: the name would leave the chosen folder\n' "$sfx_r_name" >&2
                sfx_r_status=0
                ;;
        esac
    done <<EOF
$(sfx_unzip_names)
EOF
    if zipinfo -s "$sfx_package" 2>/dev/null | grep -q '^l'; then
        echo "The archive holds symbolic links." >&2
        sfx_r_status=0
    fi
    # A name holding a line break shows as more lines than there are entries.
    sfx_r_lines=$(sfx_unzip_names | wc -l | tr -d ' ')
    sfx_r_count=$(zipinfo -h "$sfx_package" 2>/dev/null |
        sed -n 's/.*number of entries: *\([0-9]*\).*/\1/p')
    if [ "$sfx_r_lines" != "${sfx_r_count:-0}" ]; then
        echo "The archive holds a name with a line break." >&2
        sfx_r_status=0
    fi
    return $sfx_r_status
}

# Escapes unzip's wildcards and a leading "-", so a chosen name means only itself and is
# never read as an option.
sfx_unzip_pattern() {
    printf '%s\n' "$1" | sed 's/[][*?]/[&]/g; s/^-/[-]/'
}

# Prints the first part below the folder $1 that is there but is no plain folder (a
# link, a file) among the folders an entry named $2 is written into.
sfx_unzip_blocked() {
    sfx_b_here=$1
    sfx_b_rest=$2
    case $sfx_b_rest in
        */) ;;
        */*) sfx_b_rest=${sfx_b_rest%/*}/ ;;
        *) return 1 ;;
    esac
    while [ -n "$sfx_b_rest" ]; do
        sfx_b_part=${sfx_b_rest%%/*}
        sfx_b_rest=${sfx_b_rest#*/}
        [ -n "$sfx_b_part" ] || continue
        sfx_b_here=$sfx_b_here/$sfx_b_part
        if [ -L "$sfx_b_here" ] || { [ -e "$sfx_b_here" ] && [ ! -d "$sfx_b_here" ]; }; then
            printf '%s\n' "$sfx_b_here"
            return 0
        fi
        [ -e "$sfx_b_here" ] || return 1
    done
    return 1
}

# Moves what unzip wrote into the fresh folder $1 into place below $2, parents first:
# every part is looked at; a link is never gone through, and a link at a file's own
# place is replaced, not written through.
sfx_unzip_place() {
    (cd "$1" && find . ! -name .) | {
        while IFS= read -r sfx_p_rel; do
            sfx_p_rel=${sfx_p_rel#./}
            sfx_p_from=$1/$sfx_p_rel
            sfx_p_to=$2/$sfx_p_rel
            if [ -d "$sfx_p_from" ] && [ ! -L "$sfx_p_from" ]; then
                if [ -L "$sfx_p_to" ] || { [ -e "$sfx_p_to" ] && [ ! -d "$sfx_p_to" ]; }; then
                    printf '%s\n  could not be written (%s is no folder)\n' "$sfx_p_rel" "$sfx_p_to" >&2
                    exit 1
                fi
                [ -d "$sfx_p_to" ] || mkdir -- "$sfx_p_to" || exit 1
            else
                if [ -L "$sfx_p_to" ]; then
                    rm -f -- "$sfx_p_to" || exit 1
                elif [ -d "$sfx_p_to" ]; then
                    printf '%s\n  could not be written (a folder is in its place)\n' "$sfx_p_rel" >&2
                    exit 1
                fi
                mv -f -- "$sfx_p_from" "$sfx_p_to" || exit 1
            fi
        done
        exit 0
    }
}

# Declared size, a tab, the name: one line per entry.
sfx_unzip_sizes() {
    unzip -Zl "$sfx_package" 2>/dev/null | awk '
        NF >= 10 && $1 ~ /^[-dl]/ {
            name = $0; for (i = 1; i < 10; i++) sub(/^[^ ]+ +/, "", name)
            printf "%s\t%s\n", $4, name
        }'
}

# Every file unzip wrote into $1 has the size its entry declares.
sfx_unzip_sizes_match() {
    sfx_s_ok=0
    sfx_s_tab=$(printf '\t')
    while IFS=$sfx_s_tab read -r sfx_s_size sfx_s_name; do
        case $sfx_s_name in "" | */) continue ;; esac
        [ -f "$1/$sfx_s_name" ] || continue
        if [ "$(wc -c <"$1/$sfx_s_name" | tr -d ' ')" != "$sfx_s_size" ]; then
            printf '%s\n  damaged (its size is not the one declared)\n' "$sfx_s_name" >&2
            sfx_s_ok=1
        fi
    done <<EOF
$(sfx_unzip_sizes)
EOF
    return $sfx_s_ok
}

sfx_unzip() {
    sfx_u_mode=$1 sfx_u_folder=$2 sfx_u_chosen=$3
    case $sfx_u_mode in
        list | numbered)
            unzip -Zl "$sfx_package" 2>/dev/null | awk -v numbered="$([ "$sfx_u_mode" = numbered ] && echo 1)" '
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
    sfx_u_names=
    if [ -n "$sfx_u_chosen" ]; then
        for sfx_u_k in $sfx_u_chosen; do
            case $sfx_u_k in
                *[!0-9]* | 0*) sfx_u_name= ;;
                *) sfx_u_name=$(sfx_unzip_names | sed -n "${sfx_u_k}p") ;;
            esac
            if [ -z "$sfx_u_name" ]; then
                echo "No such item: $sfx_u_k" >&2
                return 2
            fi
            set -- "$@" "$(sfx_unzip_pattern "$sfx_u_name")"
            sfx_u_names="$sfx_u_names$sfx_u_name
"
        done
    else
        sfx_u_names=$(sfx_unzip_names)
    fi
    if [ -z "${SFX_PASSWORD+set}" ] && sfx_unzip_encrypted; then
        echo "The archive is protected by a password; give it with /password." >&2
        return 1
    fi
    # Folders of the destination that are links would lead the writing elsewhere.
    sfx_u_blocked=
    while IFS= read -r sfx_u_name; do
        [ -n "$sfx_u_name" ] || continue
        if sfx_u_at=$(sfx_unzip_blocked "$sfx_u_folder" "$sfx_u_name"); then
            printf '%s\n  refused: %s is a link or a file, not a folder\n' "$sfx_u_name" "$sfx_u_at" >&2
            sfx_u_blocked=1
        fi
    done <<EOF
$sfx_u_names
EOF
    if [ -n "$sfx_u_blocked" ]; then
        echo "Nothing was extracted." >&2
        return 1
    fi
    # -P puts the password on unzip's command line, which other local users can see
    # while it runs; python3, where it is installed, takes it from the environment.
    if ! unzip -tq ${SFX_PASSWORD+-P "$SFX_PASSWORD"} "$sfx_package" "$@" </dev/null >&2; then
        echo "Nothing was extracted." >&2
        return 1
    fi
    mkdir -p -- "$sfx_u_folder" || return 1
    # Into a fresh private folder that nobody can have put links into, then moved into
    # place part by part.
    sfx_u_fresh=$(mktemp -d "$sfx_u_folder/.trimly-sfx-XXXXXX") || return 1
    if unzip -qq -o ${SFX_PASSWORD+-P "$SFX_PASSWORD"} "$sfx_package" "$@" -d "$sfx_u_fresh" \
        </dev/null >&2 && sfx_unzip_sizes_match "$sfx_u_fresh" &&
        sfx_unzip_place "$sfx_u_fresh" "$sfx_u_folder"; then
        rm -rf -- "$sfx_u_fresh"
        echo "Extracted to $sfx_u_folder"
        return 0
    fi
    rm -rf -- "$sfx_u_fresh"
    echo "Nothing was extracted, or not all: the messages above tell what." >&2
    return 1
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
    sfx_a_status=$?
    stty echo </dev/tty 2>/dev/null
    echo >/dev/tty
    export SFX_PASSWORD
    return $sfx_a_status
}

sfx_interactive() {
    # sh has no local variables: these names are the dialogue's own, apart from the
    # helpers' (which once overwrote the chosen folder).
    echo "$SFX_TITLE"
    echo
    if [ -n "$SFX_INTRO" ]; then
        printf '%s\n\nGo on? [Y/n] ' "$SFX_INTRO"
        read -r sfx_i_answer || return 1
        case $sfx_i_answer in [Nn]*) return 1 ;; esac
    fi
    echo "$SFX_LIST_PROMPT"
    echo
    sfx_run numbered "" "" || return 1
    echo
    printf 'Item(s) to extract (numbers separated by blanks; Enter for all): '
    read -r sfx_i_chosen || return 1
    sfx_i_default=$(basename -- "$sfx_package")
    sfx_i_default=./${sfx_i_default%.*}
    printf '%s [%s]: ' "$SFX_FOLDER_PROMPT" "$sfx_i_default"
    read -r sfx_i_folder || return 1
    sfx_i_folder=${sfx_i_folder:-$sfx_i_default}
    if sfx_run encrypted "" "$sfx_i_chosen"; then
        sfx_ask_password || return 1
    fi
    if ! sfx_run extract "$sfx_i_folder" "$sfx_i_chosen"; then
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
