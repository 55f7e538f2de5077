#!/usr/bin/python3
"""A real SMTP server for the mail tests (python3-aiosmtpd).

  smtp_sink.py PORT FOLDER [CERT KEY]

Listens on 127.0.0.1:PORT (with CERT and KEY: offers STARTTLS and takes mail only over it), prints "ready" once it accepts connections, and writes every
message it receives to FOLDER/msgN.json (envelope, headers, decoded body text and
attachments in base64). Stops when its standard input closes.
"""
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        body, attachments = [], []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_filename():
                attachments.append({
                    "filename": part.get_filename(),
                    "type": part.get_content_type(),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
                })
            elif part.get_content_type() == "text/plain":
                body.append(part.get_content())
        self.count += 1
        record = {
            "tls": bool(session.ssl),
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(msg["Subject"]),
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "date": str(msg["Date"] or ""),
            "content_type": msg.get_content_type(),
            "body": body,
            "attachments": attachments,
        }
        path = os.path.join(self.folder, "msg%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(path + ".part", path)
        return "250 Message accepted"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    options = {}
    if len(sys.argv) > 4:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        options = {"tls_context": context, "require_starttls": True}
    controller = Controller(Sink(folder), hostname="127.0.0.1", port=port, **options)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
