# A scripted FTP client for the server tests: runs the steps given as JSON
# and prints every reply (or "ERR <reply>") on its own line, listing lines
# as "L <line>".
import ftplib
import json
import os
import signal
import socket
import struct
import sys
import time

port = int(sys.argv[1])
steps = json.loads(sys.argv[2])
source = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"

ftp = ftplib.FTP(source_address=(source, 0))
try:
    print(ftp.connect("127.0.0.1", port, timeout=30), flush=True)
except ftplib.all_errors as e:
    print("ERR " + str(e), flush=True)
    sys.exit(0)


def slow_retr(name, path, pause_after, pause):
    conn = ftp.transfercmd("RETR " + name)
    got = 0
    paused = False
    with open(path, "wb") as f:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            f.write(data)
            got += len(data)
            if not paused and got >= pause_after:
                paused = True
                print("paused", flush=True)
                time.sleep(pause)
    conn.close()
    return ftp.voidresp()


def cut_upload(name, size, how):
    """STOR of size bytes that never ends cleanly: "reset" resets the data
    connection, "abort" sends ABOR, "lost" drops the control connection
    and then ends the data in order, "lostnow" does both at once."""
    conn = ftp.transfercmd("STOR " + name)
    conn.sendall(b"n" * size)
    time.sleep(0.2)
    if how == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        return ftp.voidresp()
    if how == "abort":
        r = ftp.abort()
        print(r, flush=True)
        conn.close()
        return ftp.getline()
    ftp.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    ftp.file.close()  # it holds the socket open otherwise
    ftp.sock.close()
    if how == "lost":
        time.sleep(0.2)
    conn.close()
    return "dropped"


def die_uploading(name, size, how):
    """STOR of size bytes, then the client dies: its system closes both
    connections ("datafirst": the client itself ends the data first)."""
    conn = ftp.transfercmd("STOR " + name)
    conn.sendall(b"f" * size)
    if how == "datafirst":
        conn.close()
    os.kill(os.getpid(), signal.SIGKILL)


for step in steps:
    op = step[0]
    try:
        if op == "pasv":
            ftp.set_pasv(step[1])
            continue
        if op == "raw":
            # Names as bytes: each character of the text is one byte.
            ftp.encoding = "latin-1"
            continue
        if op == "die":
            die_uploading(step[1], step[2], step[3])
        if op == "cut":
            r = cut_upload(step[1], step[2], step[3])
        elif op == "timepass":
            ftp.sendcmd("USER " + step[1])
            t = time.monotonic()
            try:
                ftp.sendcmd("PASS " + step[2])
            except ftplib.all_errors:
                pass
            r = "took %d" % int((time.monotonic() - t) * 1000)
        elif op == "login":
            r = ftp.login(step[1], step[2])
        elif op == "retr":
            with open(step[2], "wb") as f:
                r = ftp.retrbinary("RETR " + step[1], f.write)
        elif op == "slowretr":
            r = slow_retr(step[1], step[2], step[3], step[4])
        elif op == "stor":
            with open(step[1], "rb") as f:
                r = ftp.storbinary("STOR " + step[2], f)
        elif op == "list":
            lines = []
            r = ftp.retrlines("LIST" + (" " + step[1] if len(step) > 1 else ""), lines.append)
            for line in lines:
                print("L " + line, flush=True)
        elif op == "abortretr":
            conn = ftp.transfercmd("RETR " + step[1])
            conn.recv(65536)
            r = ftp.abort()
            print(r, flush=True)
            conn.close()
            r = ftp.getline()
        elif op == "getline":
            r = ftp.getline()
        elif op == "sleep":
            time.sleep(step[1])
            continue
        elif op == "intruder":
            # PASV, then a connection from another address, then ours.
            r = ftp.sendcmd("PASV")
            host, p = ftplib.parse227(r)
            print(r, flush=True)
            other = socket.create_connection((host, p), timeout=5, source_address=("127.0.0.2", 0))
            other.settimeout(5)
            try:
                print("intruder got %r" % other.recv(10), flush=True)
            except OSError as e:
                print("intruder refused", flush=True)
            conn = socket.create_connection((host, p), timeout=10)
            r = ftp.sendcmd("LIST")
            print(r, flush=True)
            data = b""
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            conn.close()
            print("listed %d" % len(data), flush=True)
            r = ftp.getresp()
        elif op == "quit":
            r = ftp.quit()
        else:
            r = ftp.sendcmd(step[1])
    except ftplib.all_errors as e:
        r = "ERR " + str(e)
    print(r, flush=True)
