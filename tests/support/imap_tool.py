#!/usr/bin/env python3
"""A small IMAP client for tests that talk to a real server on 127.0.0.1.

imap_tool.py PORT USER PASSWORD append MAILBOX FILE...
    creates MAILBOX when it is missing and appends each file, unread, in order.
imap_tool.py PORT USER PASSWORD flag MAILBOX FLAG
    adds FLAG to every message of MAILBOX.
imap_tool.py PORT USER PASSWORD expunge MAILBOX UID
    removes the message of that UID.
imap_tool.py PORT USER PASSWORD dump OUTDIR
    fetches every message of every mailbox and writes OUTDIR/listing.tsv, one line each:
    mailbox, uid, RFC822.SIZE, bytes of BODY[], INTERNALDATE, BODYSTRUCTURE fetched (1/0),
    FLAGS, and the message itself to OUTDIR/<n>.eml (n the line's number from 1).
Exits 1 with the server's answer on standard error when any command fails.
"""
import imaplib
import os
import re
import sys


def fail(what, answer):
    sys.stderr.write("%s: %r\n" % (what, answer))
    sys.exit(1)


def checked(what, result):
    typ, data = result
    if typ != "OK":
        fail(what, data)
    return data


def mailboxes(imap):
    names = []
    for line in checked("LIST", imap.list()):
        m = re.match(rb'\((?P<flags>[^)]*)\) (?P<sep>"[^"]*"|NIL) (?P<name>.+)$', line)
        if not m or b"\\Noselect" in m.group("flags"):
            continue
        names.append(m.group("name").decode())
    return names


def append(imap, mailbox, files):
    if mailbox.upper() != "INBOX":
        typ, _ = imap.select(imap._quote(mailbox))
        if typ != "OK":
            checked("CREATE " + mailbox, imap.create(imap._quote(mailbox)))
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        checked("APPEND " + path, imap.append(imap._quote(mailbox), None, None, data))


def literal(data):
    for part in data:
        if isinstance(part, tuple):
            return part[1]
    return None


def dump(imap, outdir):
    os.makedirs(outdir, exist_ok=True)
    lines = []
    try:
        for mailbox in mailboxes(imap):
            checked("SELECT " + mailbox, imap.select(mailbox, readonly=True))
            uids = checked("UID SEARCH", imap.uid("SEARCH", None, "ALL"))[0].split()
            for uid in uids:
                uid = uid.decode()
                head = checked("FETCH",
                               imap.uid("FETCH", uid, "(RFC822.SIZE INTERNALDATE FLAGS)"))
                text = b" ".join(x if isinstance(x, bytes) else x[0] for x in head).decode()
                size = re.search(r"RFC822\.SIZE (\d+)", text)
                date = re.search(r'INTERNALDATE "([^"]+)"', text)
                flags = re.search(r"FLAGS \(([^)]*)\)", text)
                body = literal(checked("FETCH BODY[]", imap.uid("FETCH", uid, "(BODY.PEEK[])")))
                structure = checked("FETCH BODYSTRUCTURE", imap.uid("FETCH", uid, "(BODYSTRUCTURE)"))
                if size is None or date is None or body is None:
                    fail("FETCH " + mailbox + " " + uid, head)
                has_structure = any(
                    b"BODYSTRUCTURE" in (x if isinstance(x, bytes) else x[0]) for x in structure)
                lines.append((mailbox, uid, size.group(1), str(len(body)), date.group(1),
                              "1" if has_structure else "0", flags.group(1) if flags else ""))
                with open(os.path.join(outdir, "%d.eml" % len(lines)), "wb") as f:
                    f.write(body)
    except imaplib.IMAP4.abort as e:
        fail("connection closed by the server", str(e))
    with open(os.path.join(outdir, "listing.tsv"), "w") as f:
        for line in lines:
            f.write("\t".join(line) + "\n")


def main():
    port, user, password, command = sys.argv[1:5]
    imap = imaplib.IMAP4("127.0.0.1", int(port))
    checked("LOGIN", imap.login(user, password))
    if command == "append":
        append(imap, sys.argv[5], sys.argv[6:])
    elif command == "flag":
        checked("SELECT", imap.select(imap._quote(sys.argv[5])))
        checked("STORE", imap.uid("STORE", "1:*", "+FLAGS", "(" + sys.argv[6] + ")"))
    elif command == "expunge":
        checked("SELECT", imap.select(imap._quote(sys.argv[5])))
        checked("STORE", imap.uid("STORE", sys.argv[6], "+FLAGS", "(\\Deleted)"))
        checked("EXPUNGE", imap.expunge())
    elif command == "dump":
        dump(imap, sys.argv[5])
    else:
        fail("unknown command", command)
    imap.logout()


if __name__ == "__main__":
    main()
