#!/usr/bin/python3
"""Real servers on the loopback for the tests of the senders.

    loopback_servers.py smtp FOLDER USER PASSWORD   SMTP server (aiosmtpd) with LOGIN/PLAIN
                                                    authentication; each message it takes is
                                                    written to FOLDER as N.eml, its envelope
                                                    as N.env
    loopback_servers.py ftp FOLDER USER PASSWORD    FTP server (pyftpdlib), FOLDER its root
    loopback_servers.py sftp FOLDER USER PASSWORD STATE
                                                    SFTP server (asyncssh) with password logins,
                                                    FOLDER its root; it writes its new host key
                                                    to STATE/host_key.pub ("type base64") and
                                                    adds a line to STATE/logins for every
                                                    password it is offered
    loopback_servers.py ftp421                      greets every connection with 421 and closes
    loopback_servers.py silent                      accepts connections and never answers

Each binds a free port on 127.0.0.1, prints "PORT <n>" and serves until its standard input
closes, so that it never outlives the test that started it.
"""
import asyncio
import os
import socket
import sys
import threading


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def wait_for_stdin_close():
    while sys.stdin.buffer.read(4096):
        pass


def smtp(folder, user, password):
    import logging
    import warnings
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            base = os.path.join(folder, str(Handler.count))
            with open(base + ".eml.part", "wb") as out:
                out.write(envelope.original_content or envelope.content)
            with open(base + ".env", "w") as out:
                out.write("from %s\n" % envelope.mail_from)
                for rcpt in envelope.rcpt_tos:
                    out.write("to %s\n" % rcpt)
            os.rename(base + ".eml.part", base + ".eml")
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        # Not handled: the server answers a refusal with its own 535.
        return AuthResult(success=ok, handled=False)

    loop = asyncio.new_event_loop()
    handler = Handler()
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, authenticator=authenticator, auth_require_tls=False,
                     auth_required=True),
        host="127.0.0.1", port=0))
    announce(server.sockets[0].getsockname()[1])
    threading.Thread(target=lambda: (wait_for_stdin_close(), loop.call_soon_threadsafe(loop.stop)),
                     daemon=True).start()
    loop.run_forever()
    server.close()


def ftp(folder, user, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.disable(logging.CRITICAL)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, folder, perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    announce(server.address[1])
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
    thread.start()
    wait_for_stdin_close()
    server.close_all()


def sftp(folder, user, password, state):
    import warnings
    warnings.simplefilter("ignore")
    import asyncssh

    host_key = asyncssh.generate_private_key("ssh-ed25519")
    with open(os.path.join(state, "host_key.pub"), "wb") as out:
        out.write(b" ".join(host_key.export_public_key("openssh").split()[:2]) + b"\n")

    class PasswordOnly(asyncssh.SSHServer):
        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return True

        def validate_password(self, username, offered):
            with open(os.path.join(state, "logins"), "a") as out:
                out.write("%s\n" % username)
            return username == user and offered == password

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(asyncssh.listen(
        "127.0.0.1", 0, server_host_keys=[host_key], server_factory=PasswordOnly,
        sftp_factory=lambda channel: asyncssh.SFTPServer(channel, chroot=folder.encode()),
        allow_scp=False))
    announce(server.sockets[0].getsockname()[1])
    threading.Thread(target=lambda: (wait_for_stdin_close(), loop.call_soon_threadsafe(loop.stop)),
                     daemon=True).start()
    loop.run_forever()
    server.close()


def raw(greeting):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    announce(listener.getsockname()[1])
    held = []

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            if greeting:
                conn.sendall(greeting)
                conn.close()
            else:
                held.append(conn)

    threading.Thread(target=serve, daemon=True).start()
    wait_for_stdin_close()
    listener.close()


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else ""
    if kind == "smtp" and len(sys.argv) == 5:
        smtp(*sys.argv[2:])
    elif kind == "ftp" and len(sys.argv) == 5:
        ftp(*sys.argv[2:])
    elif kind == "sftp" and len(sys.argv) == 6:
        sftp(*sys.argv[2:])
    elif kind == "ftp421":
        raw(b"421 Service not available, closing control connection.\r\n")
    elif kind == "silent":
        raw(None)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
