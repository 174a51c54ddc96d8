#!/bin/sh
# Peak memory of `trimly-host list` over a folder holding one message of about 54 MB
# (a 40 MB attachment as base64), beside the same listing of the folder when empty.
# Usage: bench/host/list_large_message.sh [build/bin/trimly-host] [rounds]
set -eu
host=${1:-build/bin/trimly-host}
rounds=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$host" make-demo-profile "$dir/profile" >/dev/null 2>&1
drafts=$(ls -d "$dir"/profile/stores/01-*/mail/Drafts)
list() { /usr/bin/time -f "%M" "$host" --profile "$dir/profile" list '\Drafts' 2>&1 >/dev/null | tail -1; }
echo "empty folder: $(list) KB peak"
python3 - "$drafts/cur/1700000000.M1P1Q1.bench:2,S" <<'PY'
import email.message, os, sys
m = email.message.EmailMessage()
m["Subject"] = "one large attachment"
m["From"] = "a@example.org"
m.set_content("see the attachment\n")
m.add_attachment(os.urandom(40 * 1024 * 1024), maintype="application",
                 subtype="octet-stream", filename="large.bin")
with open(sys.argv[1], "wb") as f:
    f.write(m.as_bytes())
PY
echo "message: $(($(stat -c %s "$drafts"/cur/*) / 1048576)) MiB"
i=0
while [ "$i" -lt "$rounds" ]; do
    echo "one 54 MB message: $(list) KB peak"
    i=$((i + 1))
done
