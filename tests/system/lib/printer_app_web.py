#!/usr/bin/env python3
"""Drives headless Chromium through its DevTools protocol (standard library
only: the WebSocket is spoken by hand) on the printer application's web
pages: the printer's printing defaults page sets the default colour mode to
monochrome, the ZL settings page turns toner saving on, and the ZL settings
page is opened again with the browser set to Japanese; a screenshot of each
page is saved.

Usage: printer_app_web.py CHROMIUM USER-DATA-DIR BASE-URL PRINTER ARTIFACT-DIR
Exit status 0 when both forms were submitted and the pages loaded again.
"""

import base64
import json
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.request


class DevTools:
    """A minimal WebSocket client for one DevTools target."""

    def __init__(self, url):
        assert url.startswith("ws://")
        hostport, path = url[5:].split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (
            "GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, hostport, key)
        )
        self.sock.sendall(request.encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("DevTools closed the connection during the handshake")
            reply += chunk
        if b" 101 " not in reply.split(b"\r\n", 1)[0]:
            raise RuntimeError("DevTools refused the WebSocket: %r" % reply[:200])
        self.pending = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0
        self.events = []

    def _recv_exact(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _send_frame(self, text):
        payload = text.encode()
        header = bytes([0x81])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _recv_message(self):
        message = b""
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._recv_exact(8))[0]
            data = self._recv_exact(n)
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise RuntimeError("DevTools closed the WebSocket")
            if opcode in (0x9, 0xA):
                continue
            message += data
            if b0 & 0x80:
                return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        wanted = self.next_id
        self._send_frame(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = self._recv_message()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"])
        return result.get("result", {}).get("value")

    def wait_loaded(self, new_document=False, seconds=30):
        """Waits until the page has loaded; with new_document, until a
        document other than the one marked before a submit has."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                state = self.evaluate("[document.readyState, location.href, window.__zlMark === undefined]")
            except RuntimeError:
                state = None  # the old document is going away
            if state and state[0] == "complete" and (not new_document or state[2]):
                return state[1]
            time.sleep(0.2)
        raise RuntimeError("the page did not load")

    def navigate(self, url):
        self.call("Page.navigate", url=url)
        return self.wait_loaded()

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def submit_form(self, name, value):
        """Sets a field of the page's form (a select, a radio button or a
        checkbox) and submits the form; waits for the answer page."""
        found = self.evaluate(
            "(() => { const n = %s, v = %s;"
            " const radio = document.querySelector(`input[type=radio][name='${n}'][value='${v}']`);"
            " const box = document.querySelector(`input[type=checkbox][name='${n}']`);"
            " const select = document.querySelector(`select[name='${n}']`);"
            " let field = null;"
            " if (radio) { radio.checked = true; field = radio; }"
            " else if (box) { box.checked = v === 'true'; field = box; }"
            " else if (select) {"
            "   if (![...select.options].some(o => o.value === v)) return 'no option ' + v;"
            "   select.value = v; field = select; }"
            " else return 'no field';"
            " window.__zlMark = 1; field.form.submit(); return 'ok'; })()"
            % (json.dumps(name), json.dumps(value)))
        if found != "ok":
            raise RuntimeError("form field %s=%s: %s" % (name, value, found))
        return self.wait_loaded(new_document=True)


def main():
    chromium, profile, base, printer, artifacts = sys.argv[1:6]
    os.makedirs(artifacts, exist_ok=True)
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--remote-debugging-port=0", "--window-size=1200,1400"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    log = open(os.path.join(profile + ".log"), "w")
    browser = subprocess.Popen([chromium] + flags + ["about:blank"], stdout=log, stderr=log,
                               stdin=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if browser.poll() is not None or time.time() > deadline:
                raise RuntimeError("chromium did not start its DevTools server")
            time.sleep(0.2)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=30))
        page = next(t for t in targets if t.get("type") == "page")
        tools = DevTools(page["webSocketDebuggerUrl"])
        tools.call("Page.enable")
        tools.call("Runtime.enable")

        url = tools.navigate("%s/%s/printing" % (base, printer))
        print("opened", url)
        tools.screenshot(os.path.join(artifacts, "printing-defaults-before.png"))
        tools.submit_form("print-color-mode", "monochrome")
        banner = tools.evaluate("document.body.innerText")
        print("printing defaults answered:", " ".join(banner.split())[:160])
        tools.screenshot(os.path.join(artifacts, "printing-defaults-after.png"))

        url = tools.navigate("%s/%s/zl" % (base, printer))
        print("opened", url)
        tools.submit_form("zl-toner-save", "true")
        banner = tools.evaluate("document.body.innerText")
        print("ZL settings answered:", " ".join(banner.split())[:160])
        tools.screenshot(os.path.join(artifacts, "zl-settings.png"))

        # The same page for a browser set to Japanese.
        tools.call("Network.enable")
        tools.call("Network.setExtraHTTPHeaders", headers={"Accept-Language": "ja"})
        url = tools.navigate("%s/%s/zl" % (base, printer))
        text = tools.evaluate("document.body.innerText")
        print("opened in Japanese", url + ":", " ".join(text.split())[:120])
        tools.screenshot(os.path.join(artifacts, "zl-settings-ja.png"))
        missing = [t for t in ("ZL設定", "トナー節約", "オン", "部門管理") if t not in text]
        if missing:
            raise RuntimeError("the Japanese page lacks %s" % ", ".join(missing))
        return 0
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=20)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the test prints the reason and fails
        print("printer_app_web.py:", error, file=sys.stderr)
        sys.exit(1)
