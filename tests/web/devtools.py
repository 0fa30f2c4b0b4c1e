"""Headless Chromium driven through the DevTools protocol over
--remote-debugging-pipe: the browser reads commands from its descriptor 3 and
writes answers and events to its descriptor 4, each message JSON ended by a
zero byte. Nothing beyond Python and the browser is needed.

    with Browser() as browser:
        page = browser.open("file:///.../tavik.html")
        page.evaluate("1 + 1")
"""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Moves descriptors argv[1] and argv[2] to 3 and 4 (by way of numbers above
# both, so that neither overwrites the other) and runs argv[3:].
_ON_3_AND_4 = """
import fcntl, os, sys
high = [fcntl.fcntl(int(fd), fcntl.F_DUPFD_CLOEXEC, 10) for fd in sys.argv[1:3]]
for target, fd in zip((3, 4), high):
    os.dup2(fd, target)
os.execv(sys.argv[3], sys.argv[3:])
"""


def find_chromium():
    """The browser to test with: $TAVIK_CHROMIUM, else chromium on the PATH."""
    for name in (os.environ.get("TAVIK_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


class DevToolsError(Exception):
    pass


class Browser:
    def __init__(self, binary=None, timeout=60, flags=()):
        self.binary = binary or find_chromium()
        if self.binary is None:
            raise DevToolsError("no chromium found (set TAVIK_CHROMIUM)")
        self.timeout = timeout
        self.next_id = 0
        self.events = []
        self.buffer = b""
        self.profile = tempfile.mkdtemp(prefix="tavik-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        extra = flags
        flags = ["--headless=new", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                 "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--mute-audio",
                 "--disable-background-networking", "--disable-extensions", "--allow-file-access-from-files"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # the sandbox refuses to run as root
        flags += list(extra)
        # A small Python step puts the pipe ends on descriptors 3 and 4,
        # whatever their numbers here, and becomes the browser.
        self.process = subprocess.Popen([sys.executable, "-c", _ON_3_AND_4, str(to_browser_read),
                                         str(from_browser_write), self.binary, *flags, "about:blank"],
                                        pass_fds=(to_browser_read, from_browser_write),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", timeout=10)
            except DevToolsError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DevToolsError("no answer from the browser in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise DevToolsError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=None):
        """Sends one command and returns its result; events that arrive
        meanwhile are kept for wait_event."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_browser, data):]
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise DevToolsError(f"{method}: {answer['error'].get('message')}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def wait_event(self, method, session=None, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method and (session is None or event.get("sessionId") == session):
                    return self.events.pop(i)
            message = self._read_message(deadline)
            if "method" in message:
                self.events.append(message)

    def open(self, url):
        """A new tab at url, loaded."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.navigate(url)
        return page


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None, timeout=None):
        return self.browser.send(method, params, self.session, timeout)

    def navigate(self, url):
        self.browser.events = [e for e in self.browser.events if e["method"] != "Page.loadEventFired"]
        self.send("Page.navigate", {"url": url})
        self.browser.wait_event("Page.loadEventFired", self.session)

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression (a promise is waited for),
        as JSON gives it; an exception in the page raises DevToolsError."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError(f"in the page: {text}")
        return result["result"].get("value")

    def key(self, key, code=None, text=None, modifiers=0):
        """One key pressed and released, as the keyboard sends it (modifiers:
        1 Alt, 2 Control, 4 Meta, 8 Shift held)."""
        params = {"key": key, "code": code or key, "modifiers": modifiers}
        if key == "Enter":
            params.update(windowsVirtualKeyCode=13, text="\r")
        elif text is not None:
            params["text"] = text
        self.send("Input.dispatchKeyEvent", {"type": "keyDown", **params})
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", **params})

    def drop(self, paths, x=100, y=100):
        """Files dragged onto the page at (x, y) and dropped there."""
        data = {"items": [], "files": list(paths), "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})
