"""Reads and writes the host's Maildir folders with nothing but Python's standard
library, to show that other programs read what the host writes and the other way round.

  maildir_interop.py read FOLDER_DIR    one JSON object per message on stdout
  maildir_interop.py write FOLDER_DIR   adds a message made with the email package
"""
import email.policy
import json
import mailbox
import sys
from email.message import EmailMessage


def checksum(data):
    return sum(data) % (2 ** 32)


def parts(msg, out):
    """Leaf parts of a message, not descending into attached messages."""
    if msg.get_content_type() == "message/rfc822":
        inner = msg.get_payload()[0]
        out.append({"filename": msg.get_param("filename", header="content-disposition"),
                    "type": "message/rfc822", "inner_subject": str(inner["subject"])})
        return
    if msg.is_multipart():
        for p in msg.iter_parts():
            parts(p, out)
        return
    filename = msg.get_filename()
    if filename is None and msg.get_content_type() in ("text/plain", "text/html"):
        out.append({"body": msg.get_content_type(), "text": msg.get_content()})
        return
    data = msg.get_payload(decode=True) or b""
    out.append({"filename": filename, "type": msg.get_content_type(), "size": len(data),
                "sum": checksum(data), "cid": (msg["content-id"] or "").strip("<>"),
                "method": msg["x-trimly-attach-method"] or ""})


def read(folder):
    box = mailbox.Maildir(folder, factory=None, create=False)
    for key in sorted(box.keys()):
        with box.get_file(key) as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        found = []
        parts(msg, found)
        print(json.dumps({"subject": str(msg["subject"]), "class": msg["x-trimly-message-class"] or "IPM.Note",
                          "parts": found}, ensure_ascii=False))


def write(folder):
    msg = EmailMessage()
    msg["From"] = "Zoë Zander <zoe@example.org>"
    msg["To"] = "demo.user@example.org"
    msg["Subject"] = "Grüße aus Python"
    msg.set_content("Hallo Welt\n")
    msg.add_alternative("<p>Hallo Welt</p>", subtype="html")
    msg.add_attachment(bytes(range(256)) * 4, maintype="application", subtype="octet-stream",
                       filename="bytes.bin")
    msg.add_attachment("Käse\n".encode("utf-8"), maintype="text", subtype="plain", filename="Käse.txt")
    mailbox.Maildir(folder, factory=None, create=False).add(msg)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
