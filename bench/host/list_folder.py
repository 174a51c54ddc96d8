"""The peer of the host's folder benchmark: Python's mailbox and email modules list the
subject and the number of attachments of every message of one Maildir folder."""
import email.policy
import mailbox
import sys

box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
count = 0
attachments = 0
for key in box.keys():
    with box.get_file(key) as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    subject = str(msg["subject"])
    attachments += sum(1 for _ in msg.iter_attachments())
    count += 1
print(count, attachments)
