#!/usr/bin/env python3
"""Raw IPP requests for the printer application's tests (no libcups, so
that any byte can be sent).

  printer_app_ipp.py nested PORT PRINTER DEPTH
      A Validate-Job whose media-col nests DEPTH collections. Prints
      "answered STATUS" (the IPP status, or "http-NNN") or "closed".
  printer_app_ipp.py tag PORT PRINTER TAG
      A Validate-Job whose "sides" has the value tag TAG (0x44 keyword);
      answered within 10 s or "timeout".
  printer_app_ipp.py password PORT PRINTER NAME VALUE [NAME VALUE...]
      A Print-Job (held) with the given text job attributes; prints the
      answer as above and the job id.
  printer_app_ipp.py race PORT PRINTER COUNT
      COUNT Create-Job requests, each with its own password
      ("Sec-race-N") in its job attributes, from three connections at once,
      while four others ask Get-Jobs and Get-Job-Attributes (of the newest
      job and the next two ids) with every attribute all along. Prints
      "created C answers A" and exits 1 when a creation failed or an answer
      showed a password.
  printer_app_ipp.py fuzz PORT PRINTER PID ARTIFACTS COUNT SECONDS [SEED]
      The IPP request fuzzer: mutated valid requests (Print-Job,
      Create-Job/Send-Document, Get-Printer-Attributes,
      Set-Printer-Attributes, Validate-Job), COUNT of them or SECONDS,
      whichever ends first, with a fixed seed. After every 50 requests and
      at the end a Get-Printer-Attributes must be answered; the server
      (process PID) must stay up. The server's memory is printed before and
      after. On a failure the inputs since the last good check are saved in
      ARTIFACTS. Exit status 0 when nothing failed.
"""

import os
import random
import re
import socket
import struct
import sys
import time

TIMEOUT = 30.0


def attr(tag, name, value):
    if isinstance(value, str):
        value = value.encode()
    name = name.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def integer(name, n):
    return attr(0x21, name, struct.pack(">i", n))


def boolean(name, b):
    return attr(0x22, name, bytes([1 if b else 0]))


def header(op, request_id=1):
    return struct.pack(">BBHI", 2, 0, op, request_id)


def operation_group(uri, user="fuzz"):
    return (b"\x01" + attr(0x47, "attributes-charset", "utf-8")
            + attr(0x48, "attributes-natural-language", "en")
            + attr(0x45, "printer-uri", uri) + attr(0x42, "requesting-user-name", user))


def media_col(depth):
    """media-col with media-size, nested one more level each step down."""
    out = [struct.pack(">BH", 0x34, 9) + b"media-col" + b"\x00\x00"]
    for _ in range(depth - 1):
        out.append(attr(0x4a, "", "media-size") + attr(0x34, "", b""))
    out.append(attr(0x4a, "", "x-dimension") + integer("", 21000))
    out.append(attr(0x37, "", b"") * depth)
    return b"".join(out)


def http_post(port, path, body, timeout=TIMEOUT, host="127.0.0.1"):
    """Sends one request on a new connection. Returns ("answered", status,
    body) or ("closed", None, b"") when the server closed the connection
    without an answer, or ("refused", None, b"") when nobody listens."""
    try:
        s = socket.create_connection((host, port), timeout=timeout)
    except OSError:
        return ("refused", None, b"")
    try:
        head = ("POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/ipp\r\n"
                "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, host, port, len(body)))
        try:
            s.sendall(head.encode() + body)
        except (BrokenPipeError, ConnectionResetError):
            pass
        data = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                if b"\r\n\r\n" in data:
                    top, _, rest = data.partition(b"\r\n\r\n")
                    length = None
                    for line in top.split(b"\r\n")[1:]:
                        if line.lower().startswith(b"content-length:"):
                            length = int(line.split(b":", 1)[1])
                    if length is not None and len(rest) >= length:
                        break
        except ConnectionResetError:
            pass
        except socket.timeout:
            return ("timeout", None, data)
        if not data.startswith(b"HTTP/"):
            return ("closed", None, b"")
        top, _, rest = data.partition(b"\r\n\r\n")
        code = int(top.split(b" ")[1])
        if code != 200:
            return ("answered", "http-%d" % code, rest)
        if b"transfer-encoding: chunked" in top.lower():
            rest = dechunk(rest)
        if len(rest) < 8:
            return ("answered", "short", rest)
        return ("answered", "0x%04x" % struct.unpack(">H", rest[2:4])[0], rest)
    finally:
        s.close()


def dechunk(data):
    out = b""
    while data:
        line, _, data = data.partition(b"\r\n")
        try:
            n = int(line.split(b";")[0], 16)
        except ValueError:
            break
        if n == 0:
            break
        out += data[:n]
        data = data[n + 2:]
    return out


def job_id_of(body):
    at = body.find(b"\x21\x00\x06job-id\x00\x04")
    return struct.unpack(">i", body[at + 11:at + 15])[0] if at >= 0 else None


def show(result):
    kind, status, _ = result
    return "answered %s" % status if kind == "answered" else kind


def cmd_nested(port, printer, depth):
    uri = "ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer)
    body = header(0x0004) + operation_group(uri) + b"\x02" + media_col(depth) + b"\x03"
    print(show(http_post(port, "/ipp/print/" + printer, body)))


def cmd_tag(port, printer, tag):
    uri = "ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer)
    body = (header(0x0004) + operation_group(uri) + b"\x02" + attr(tag, "sides", "one-sided")
            + b"\x03")
    print(show(http_post(port, "/ipp/print/" + printer, body, timeout=10)))


def cmd_password(port, printer, pairs):
    uri = "ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer)
    job = b"".join(attr(0x41, pairs[i], pairs[i + 1]) for i in range(0, len(pairs), 2))
    body = (header(0x0002) + operation_group(uri, "alice") + attr(0x49, "document-format", "image/pwg-raster")
            + b"\x02" + attr(0x44, "job-hold-until", "indefinite") + job + b"\x03" + b"RaS2")
    result = http_post(port, "/ipp/print/" + printer, body)
    print(show(result), job_id_of(result[2]) or "")


def cmd_race(port, printer, count):
    import threading
    uri = "ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer)
    path = "/ipp/print/" + printer
    lock = threading.Lock()
    state = {"next": 0, "created": 0, "newest": 0, "answers": 0, "done": False, "failures": []}

    def fail(text):
        with lock:
            state["failures"].append(text)

    def creator():
        while True:
            with lock:
                n = state["next"]
                if n >= count:
                    return
                state["next"] = n + 1
            body = (header(0x0005, n + 1) + operation_group(uri, "alice") + b"\x02"
                    + boolean("zl-user-authentication", True)
                    + attr(0x41, "zl-user-auth-account", "acct")
                    + attr(0x41, "zl-user-auth-password", "Sec-race-%d" % n) + b"\x03")
            kind, status, answer = http_post(port, path, body)
            job_id = job_id_of(answer) if kind == "answered" else None
            if status not in ("0x0000", "0x0001") or not job_id:
                fail("Create-Job %d: %s" % (n, show((kind, status, answer))))
                continue
            if b"Sec-race-" in answer:
                fail("the Create-Job answer shows a password")
            with lock:
                state["created"] += 1
                state["newest"] = max(state["newest"], job_id)

    def reader(which):
        request_id = 1
        while True:
            with lock:
                if state["done"]:
                    return
                newest = state["newest"]
            request_id += 1
            if which % 2 == 0:
                body = (header(0x000a, request_id) + operation_group(uri, "alice")
                        + attr(0x44, "which-jobs", "all")
                        + attr(0x44, "requested-attributes", "all") + b"\x03")
                asks = [body]
            else:
                asks = [header(0x0009, request_id) + operation_group(uri, "alice")
                        + integer("job-id", newest + step)
                        + attr(0x44, "requested-attributes", "all") + b"\x03"
                        for step in (0, 1, 2)]
            for body in asks:
                kind, status, answer = http_post(port, path, body)
                if kind != "answered":
                    fail("a reader's request: %s" % kind)
                    return
                shown = re.search(rb"Sec-race-[0-9]+", answer)
                if shown:
                    fail("an answer shows the password %s" % shown.group().decode())
                with lock:
                    state["answers"] += 1

    readers = [threading.Thread(target=reader, args=(i,)) for i in range(4)]
    creators = [threading.Thread(target=creator) for _ in range(3)]
    for t in readers + creators:
        t.start()
    for t in creators:
        t.join()
    with lock:
        state["done"] = True
    for t in readers:
        t.join()
    print("created %d answers %d" % (state["created"], state["answers"]))
    for text in state["failures"][:10]:
        print("FAIL: " + text)
    return 1 if state["failures"] else 0


# ---- the fuzzer ----

def templates(port, printer):
    uri = "ipp://127.0.0.1:%d/ipp/print/%s" % (port, printer)
    op = operation_group(uri)
    held = attr(0x44, "job-hold-until", "indefinite")
    job = (held + integer("copies", 1) + attr(0x44, "sides", "one-sided") + media_col(2)
           + attr(0x44, "print-color-mode", "color") + attr(0x41, "zl-job-account-id", "42")
           + attr(0x41, "zl-user-auth-password", "fuzz-pw") + boolean("zl-toner-save", True))
    pwg = b"RaS2" + b"PwgRaster\x00" + bytes(1786)
    return {
        "print-job": header(0x0002) + op + attr(0x49, "document-format", "image/pwg-raster")
        + attr(0x42, "job-name", "fuzz") + b"\x02" + job + b"\x03" + pwg,
        "create-job": header(0x0005) + op + b"\x02" + job + b"\x03",
        "send-document": header(0x0006) + op + integer("job-id", 1) + boolean("last-document", True)
        + attr(0x49, "document-format", "image/pwg-raster") + b"\x03" + pwg,
        "get-printer-attributes": header(0x000b) + op
        + attr(0x44, "requested-attributes", "all") + attr(0x44, "", "media-col-database") + b"\x03",
        "set-printer-attributes": header(0x0013) + op + b"\x04"
        + attr(0x41, "printer-location", "fuzz room") + attr(0x41, "printer-organization", "fuzz")
        + b"\x03",
        "validate-job": header(0x0004) + op + attr(0x49, "document-format", "application/pdf")
        + b"\x02" + job + b"\x03",
    }


INTERESTING = [0x00, 0x01, 0x02, 0x03, 0x04, 0x0f, 0x10, 0x13, 0x21, 0x22, 0x30, 0x31, 0x33,
               0x34, 0x35, 0x37, 0x41, 0x44, 0x45, 0x48, 0x4a, 0x7f, 0x80, 0xff]
LENGTHS = [0, 1, 2, 3, 4, 8, 9, 11, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xfffe, 0xffff]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 1, 2, 2, 3, 5])):
        if not data:
            data = bytearray(b"\x02")
        choice = rng.randrange(9)
        at = rng.randrange(len(data))
        if choice == 0:
            data[at] ^= 1 << rng.randrange(8)
        elif choice == 1:
            data[at] = rng.choice(INTERESTING)
        elif choice == 2 and at + 1 < len(data):
            data[at:at + 2] = struct.pack(">H", rng.choice(LENGTHS))
        elif choice == 3:
            del data[at:at + rng.randint(1, 16)]
        elif choice == 4:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif choice == 5:
            n = rng.randint(1, 64)
            data[at:at] = data[at:at + n] * rng.randint(1, 8)
        elif choice == 6:
            del data[at:]
        elif choice == 7:
            data[at:at] = media_col(rng.choice([1, 3, 16, 33, 200]))[:rng.choice([10 ** 6, 40])]
        else:
            data[at:at + 4] = struct.pack(">i", rng.choice([0, -1, 1, 2 ** 31 - 1, -2 ** 31, 65536]))
    return bytes(data)


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def cmd_fuzz(port, printer, pid, artifacts, count, seconds, seed):
    rng = random.Random(seed)
    bodies = templates(port, printer)
    names = sorted(bodies)
    path = "/ipp/print/" + printer
    probe = bodies["get-printer-attributes"]
    recent = []
    failures = []
    statuses = {}

    def check(where):
        result = http_post(port, path, probe)
        if not alive(pid):
            return "the server ended %s" % where
        if result[0] != "answered" or result[1] != "0x0000":
            return "Get-Printer-Attributes %s: %s" % (where, show(result))
        return None

    # The server's memory once every path has run a while.
    for i in range(60):
        http_post(port, path, mutate(rng, bodies[names[i % len(names)]]))
    before = rss_kib(pid)
    started = time.monotonic()
    sent = 0
    while sent < count and time.monotonic() - started < seconds:
        name = names[rng.randrange(len(names))]
        body = mutate(rng, bodies[name])
        recent.append((sent, name, body))
        result = http_post(port, path, body)
        key = show(result)
        statuses[key] = statuses.get(key, 0) + 1
        sent += 1
        if not alive(pid) or result[0] == "refused":
            failures.append("request %d (%s) ended the server" % (sent - 1, name))
            break
        if result[0] == "timeout":
            failures.append("request %d (%s) was not answered in %d s" % (sent - 1, name, TIMEOUT))
            break
        if sent % 50 == 0:
            problem = check("after request %d" % (sent - 1))
            if problem:
                failures.append(problem)
                break
            recent = []
    if not failures:
        problem = check("at the end")
        if problem:
            failures.append(problem)
    after = rss_kib(pid)
    print("fuzz: seed %d, %d requests in %.1f s, %s" % (
        seed, sent, time.monotonic() - started,
        ", ".join("%s %d" % kv for kv in sorted(statuses.items()))))
    print("fuzz: server memory (RSS) before %s KiB, after %s KiB" % (before, after))
    if failures:
        os.makedirs(artifacts, exist_ok=True)
        for index, name, body in recent:
            with open(os.path.join(artifacts, "ipp-fuzz-%d-%d-%s.bin" % (seed, index, name)), "wb") as f:
                f.write(body)
        print("fuzz: FAILED: %s; %d inputs saved in %s" % ("; ".join(failures), len(recent), artifacts))
        return 1
    return 0


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    command, port, printer = argv[1], int(argv[2]), argv[3]
    if command == "nested":
        cmd_nested(port, printer, int(argv[4]))
    elif command == "tag":
        cmd_tag(port, printer, int(argv[4], 0))
    elif command == "password":
        cmd_password(port, printer, argv[4:])
    elif command == "race":
        return cmd_race(port, printer, int(argv[4]))
    elif command == "fuzz":
        return cmd_fuzz(port, printer, int(argv[4]), argv[5], int(argv[6]), float(argv[7]),
                        int(argv[8]) if len(argv) > 8 else 1)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
