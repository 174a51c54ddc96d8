#!/usr/bin/env python3
"""A small SMTP server on 127.0.0.1 that keeps every message it receives.

    smtp_sink.py OUT_DIR PORT_FILE [SECONDS]

Listens on a free loopback port, writes the port number to PORT_FILE, saves each
message's data (dot-unstuffed, CRLF line ends as received) to OUT_DIR/N.eml and the
envelope to OUT_DIR/N.env. Stops by itself after SECONDS (default 120).
"""
import os
import socketserver
import sys
import threading


class Handler(socketserver.StreamRequestHandler):
    counter = 0
    lock = threading.Lock()

    def reply(self, line):
        self.wfile.write((line + "\r\n").encode())
        self.wfile.flush()

    def handle(self):
        self.reply("220 localhost test sink")
        sender, recipients = None, []
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            verb = line[:4].upper()
            if verb in ("EHLO", "HELO"):
                self.reply("250-localhost" if verb == "EHLO" else "250 localhost")
                if verb == "EHLO":
                    self.reply("250-8BITMIME")
                    self.reply("250 SIZE 104857600")
            elif verb == "MAIL":
                sender, recipients = line[10:].strip(), []
                self.reply("250 OK")
            elif verb == "RCPT":
                recipients.append(line[8:].strip())
                self.reply("250 OK")
            elif verb == "DATA":
                self.reply("354 End data with <CR><LF>.<CR><LF>")
                data = bytearray()
                while True:
                    chunk = self.rfile.readline()
                    if not chunk or chunk in (b".\r\n", b".\n"):
                        break
                    if chunk.startswith(b".."):
                        chunk = chunk[1:]
                    data += chunk
                with Handler.lock:
                    Handler.counter += 1
                    n = Handler.counter
                out = self.server.out_dir
                with open(os.path.join(out, "%d.eml.part" % n), "wb") as f:
                    f.write(bytes(data))
                with open(os.path.join(out, "%d.env" % n), "w") as f:
                    f.write("%s\n%s\n" % (sender, " ".join(recipients)))
                os.rename(os.path.join(out, "%d.eml.part" % n), os.path.join(out, "%d.eml" % n))
                self.reply("250 OK queued as %d" % n)
            elif verb == "QUIT":
                self.reply("221 Bye")
                return
            elif verb in ("RSET", "NOOP"):
                self.reply("250 OK")
            else:
                self.reply("502 Command not implemented")


def main():
    out_dir, port_file = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.out_dir = out_dir
    threading.Timer(seconds, server.shutdown).start()
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
