#!/usr/bin/env python3
"""End to end: the ending of CorvaneSimulated.exe under Wine while the test
panel's "단말기 정보조회" waits on an OBU that never answers its secured exchange.

The ending begins at the first of the main frame's destruction (the tray's
"Agent 종료", the File menu's "종료", WM_CLOSE) and a WM_QUIT to the main thread,
wherever that thread is (here inside the panel's OBU command, whose exchange
wait dispatches the messages). From then on the tray icon goes, port 90 and the
single-instance claim are let go, no request starts, no device goes to any
command, and the process ends at once with exit code 0: the panel's command is
cut, not waited for.

The simulated devices write every request report they receive to a trace file
(CORVANE_SIM_TRACE, see simulated_devices.cpp), which shows which requests
reached them and when.

  tray exit, restart    "Agent 종료" during the panel's command: the process is
                        gone with code 0 within ENDED_WITHIN s, and a second
                        start 3 s after the exit runs and answers id 88
  quit, requests after  a WM_QUIT (code 7) during the panel's command, the
                        tray's menu open: the frame and the tray icon go, the
                        process ends with code 7 within ENDED_WITHIN s;
                        requests sent 0.5 s after the quit (id 88
                        and id 31 on new connections, id 65 finished on a
                        connection kept alive from before) get no answer, and
                        none of them reaches a device
  waiting commands      a page command holds the fingerprint unit (which
                        answers it 4.5 s late), id 64 pipelined behind it, id 66
                        waiting on another connection; a WM_QUIT comes while the
                        panel waits on the OBU: no request reaches the unit
                        after the holder's, and the process ends with code 0
                        within ENDED_WITHIN s

usage: run_e2e.sh simulated_ending_e2e.py CorvaneSimulated.exe BUILD_DIR
"""
import os
import pathlib
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from agent_harness import PORT, PREFIX, WM_RBUTTONDOWN, Agent, http_get, listeners_on, wait_for, windows_path  # noqa: E402

PROGRAM = os.path.abspath(sys.argv.pop(1))
BUILD_DIR = sys.argv.pop(1)

OBU_KEY = "00112233445566778899AABBCCDDEEFF"
UNIT_KEY = "01234567890123456789012345678901"
VERSION = b'cb({"result":"1.7.1.1"})'

ID_APP_ABOUT = 57664       # the tray's "Agent 화면": opens the test panel
ID_APP_EXIT = 57665        # the File menu's "종료"
ID_AGENT_EXIT = 32775      # the tray's "Agent 종료"
IDC_OBU_INFO = 1026        # the panel's "단말기 정보조회" (id 34's command)

# Seconds from the ending's message to the end of the process: the agent ends
# at once; the rest is room for Wine's own work at the end (the tray icon's
# removal), as in agent_ending_test.py. The panel's command would hold the
# process for up to the OBU exchange's 10 s wait.
ENDED_WITHIN = 5.0
# How late the fingerprint unit answers its commands in the waiting-commands
# test (its exchange waits 5 s): the holder keeps the unit this long after its
# command reached it.
UNIT_ANSWER_MS = 4500


def request_text(command, param=None, keep_alive=False, end=True):
    query = f"callback=cb&id={command}" + (f"&param={param}" if param is not None else "")
    text = f"GET /Corvane.html?{query} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    if keep_alive:
        text += "Connection: Keep-Alive\r\n"
    return (text + ("\r\n" if end else "")).encode()


def read_answer(sock):
    """One HTTP answer (head and Content-Length body) from a kept-alive connection."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError(f"the connection closed before a whole answer: {data!r}")
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = sock.recv(4096)
        if not chunk:
            break
        body += chunk
    return head.split(b"\r\n", 1)[0], body


def what_came(sock, timeout):
    """Reads a connection until it ends: "cut" (closed or reset with nothing
    sent), "answered: <status line> <body>" or, after `timeout` s, "hung"."""
    sock.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, ConnectionAbortedError, BrokenPipeError):
        pass
    except socket.timeout:
        return "hung" + (f" after {data!r}" if data else "")
    if not data:
        return "cut"
    head, _, body = data.partition(b"\r\n\r\n")
    status = head.split(b"\r\n", 1)[0].decode("latin-1")
    return f"answered: {status} {body[:80]!r}"


def ask_on_new_connection(command, timeout):
    """Sends one request on a new connection: "refused", or what came back."""
    try:
        sock = socket.create_connection(("127.0.0.1", PORT), timeout=2)
    except ConnectionRefusedError:
        return "refused"
    except OSError as error:
        return f"refused ({error})"
    with sock:
        try:
            sock.sendall(request_text(command))
        except OSError:
            return "cut"
        return what_came(sock, timeout)


class InThread(threading.Thread):
    """Runs a function beside the test; `result` once it returned."""

    def __init__(self, function, *args):
        super().__init__(daemon=True)
        self.function, self.args, self.result = function, args, None

    def run(self):
        self.result = self.function(*self.args)


class ProcessWatch(threading.Thread):
    """Notes when a process ended (time.monotonic()) and its exit code."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process, self.ended = process, None
        self.start()

    def run(self):
        self.process.wait()
        self.ended = time.monotonic()

    def outcome(self, since, timeout=30):
        """(exit code, seconds from `since` to the end), or (None, None) when the
        process still runs `timeout` s after `since`."""
        self.join(max(0.0, since + timeout - time.monotonic()))
        if self.ended is None:
            return None, None
        return self.process.returncode, self.ended - since


class KeptAliveClient:
    """A connection kept alive from before the ending: an id 88 answered on it,
    then the head of an id 65 request, a line of it every 100 ms so that the
    agent does not close the connection as idle, finished when `finish()` is
    called; `outcome` says what came back."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        self.sock.sendall(request_text(88, keep_alive=True))
        self.first = read_answer(self.sock)
        self.sock.sendall(request_text(65, keep_alive=True, end=False))
        self.finishing = threading.Event()
        self.sent = None
        self.outcome = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while not self.finishing.wait(0.1):
                self.sock.sendall(b"X-Wait: 1\r\n")
            self.sock.sendall(b"\r\n")
            self.sent = time.time()
        except OSError:
            self.outcome = "cut"
            return
        self.outcome = what_came(self.sock, 15)

    def finish(self):
        self.finishing.set()

    def close(self):
        self.finishing.set()
        self.thread.join(20)
        self.sock.close()


class SimulatedEndingTest(unittest.TestCase):
    def setUp(self):
        wait_for(lambda: listeners_on(PORT) == 0, 15, "port 90 to be free")
        self.agent = Agent(BUILD_DIR, "simulated-ending", PROGRAM)
        self.addCleanup(self.agent.cleanup)
        self.trace = self.agent.work / "device-requests.txt"
        self.agent.env["CORVANE_SIM_TRACE"] = windows_path(self.trace)
        self.agent.env["CORVANE_SIM_OBU_SILENT"] = "1"
        self.log = PREFIX / "drive_c" / "windows" / "VURovivu.log"

    # --- the agent and its devices -----------------------------------------
    def start(self):
        """Starts the agent; returns its process, its frame and its Windows pid."""
        process = self.agent.start()
        hwnd = self.agent.wait_ready()
        pid = next(pid for frame, _, pid in self.agent.frames() if frame == hwnd)
        self.ask(32, OBU_KEY, "2:")
        return process, hwnd, pid

    def ask(self, command, param, expected):
        query = f"/Corvane.html?callback=cb&id={command}" + (f"&param={param}" if param is not None else "")
        answer = http_get(query, timeout=20)
        self.assertEqual(answer, (200, f'cb({{"result":"{expected}"}})'.encode()), f"id {command}")

    def requests(self, device=None):
        """The trace's lines: [(device, wall-clock time, request)]."""
        if not self.trace.exists():
            return []
        lines = []
        for line in self.trace.read_text().splitlines():
            name, when, request = line.split()
            if device in (None, name):
                lines.append((name, float(when), request))
        return lines

    def wait_request(self, device, request, after=0, timeout=10):
        """Waits for `request` to reach `device` past the trace's first `after`
        lines of that device; returns (its index among that device's lines, its time)."""
        def seen():
            for index, (_, when, name) in enumerate(self.requests(device)):
                if index >= after and name == request:
                    return index, when
            return None
        return wait_for(seen, timeout, f"request {request} at the {device}")

    def log_requests(self):
        """How many requests the agent's log shows parsed ("callback in")."""
        return self.log.read_bytes().count(b"callback in") if self.log.exists() else 0

    # --- the panel ---------------------------------------------------------
    def panel_waits_on_the_obu(self, hwnd, pid):
        """Opens the panel from the tray's entry, presses "단말기 정보조회" and
        waits until its random-key request is at the OBU, which never answers
        (the command then waits 10 s)."""
        self.agent.probe("command", hwnd, ID_APP_ABOUT)
        dialog = int(wait_for(lambda: self.agent.probe("dialogs", pid).split(), 10, "the test panel")[0])
        self.agent.probe("item", dialog, IDC_OBU_INFO)  # the panel, with its button
        before = len(self.requests("obu"))
        self.agent.probe("command", dialog, IDC_OBU_INFO)
        self.wait_request("obu", "10", after=before)
        return dialog

    def end(self, how, hwnd, *code):
        """Begins the ending; returns time.monotonic() once the message is posted."""
        if how == "Agent 종료":
            self.agent.probe("command", hwnd, ID_AGENT_EXIT)
        elif how == "종료":
            self.agent.probe("command", hwnd, ID_APP_EXIT)
        else:
            probe = self.agent.wine(str(self.agent.tools / "ending_probe.exe"), how, str(hwnd), *map(str, code))
            self.assertEqual(probe.returncode, 0, probe.stderr)
        return time.monotonic()

    @staticmethod
    def print_end(code, took, how):
        if took is None:
            print(f"the agent still runs 30 s after {how}", flush=True)
        else:
            # Below 0: the process was gone before the probe that posted the message returned.
            print(f"the agent ended with {code} {took:.2f} s after {how}", flush=True)

    def assert_ended(self, code, took, how, expected_code=0):
        self.assertIsNotNone(code, f"the agent lives on 30 s after {how}")
        self.assertEqual(code, expected_code)
        self.assertLess(took, ENDED_WITHIN, f"the ending after {how} waited for the panel's command")

    # --- the tests ---------------------------------------------------------
    def test_tray_exit_during_the_panels_command_then_a_new_start(self):
        first, hwnd, pid = self.start()
        self.panel_waits_on_the_obu(hwnd, pid)
        watch = ProcessWatch(first)
        posted = self.end("Agent 종료", hwnd)

        # A new agent 3 s after the exit takes the single-instance claim and port 90.
        time.sleep(max(0.0, posted + 3.0 - time.monotonic()))
        second = self.agent.start()

        def runs_or_ended():
            if second.poll() is not None:
                return "ended"
            # Once the first is gone, a frame and the port are the second's.
            return "runs" if watch.ended and self.agent.frames() and listeners_on(PORT) > 0 else None
        state = wait_for(runs_or_ended, 30, "the second agent to run or end")
        version = http_get("/Corvane.html?callback=cb&id=88") if state == "runs" else None
        code, took = watch.outcome(posted)
        self.print_end(code, took, "Agent 종료")
        print(f"second start: {state}" + (f" with code {second.returncode}" if state == "ended" else "")
              + f"; id 88: {version}", flush=True)

        self.assert_ended(code, took, "Agent 종료")
        self.assertEqual(state, "runs", "the second start found the first agent still there")
        self.assertEqual(version, (200, VERSION))
        if second.poll() is None:
            code, _ = ProcessWatch(second).outcome(self.end("종료", self.agent.frames()[0][0]), 15)
            self.assertEqual(code, 0)

    def test_quit_during_the_panels_command_refuses_later_requests(self):
        process, hwnd, pid = self.start()
        # The unit issued, so that id 65 answers without a box.
        self.ask(61, UNIT_KEY, "2")
        self.ask(71, "1" * 152, "")
        kept = KeptAliveClient()
        self.addCleanup(kept.close)
        self.assertEqual(kept.first, (b"HTTP/1.1 200 OK", VERSION))
        self.panel_waits_on_the_obu(hwnd, pid)
        self.agent.probe("notify", hwnd, WM_RBUTTONDOWN)
        wait_for(lambda: self.agent.probe("menus").strip(), 10, "the tray's menu")
        watch = ProcessWatch(process)
        posted = self.end("quit", hwnd, 7)

        # Requests 0.5 s after the quit.
        time.sleep(max(0.0, posted + 0.5 - time.monotonic()))
        sent = time.time()
        kept.finish()
        later = {command: InThread(ask_on_new_connection, command, 15) for command in (88, 31)}
        for thread in later.values():
            thread.start()

        def gone():
            return (all(frame[0] != hwnd for frame in self.agent.frames())
                    and not self.agent.icon_present(hwnd))
        try:
            wait_for(gone, ENDED_WITHIN, "the frame and the tray icon to go")
            frame_and_icon = "gone"
        except AssertionError:
            frame_and_icon = "still there"
        code, took = watch.outcome(posted)
        for thread in later.values():
            thread.join(20)
        kept.thread.join(20)
        outcomes = {f"id {command}": thread.result for command, thread in later.items()}
        outcomes["id 65 (kept alive)"] = kept.outcome
        reached = [line for line in self.requests() if line[1] >= sent]
        self.print_end(code, took, "WM_QUIT")
        print(f"the frame and the tray icon within {ENDED_WITHIN} s of the quit: {frame_and_icon}", flush=True)
        print(f"requests sent 0.5 s after the quit: {outcomes}", flush=True)
        print(f"requests at the devices since: {reached}", flush=True)

        self.assertEqual(frame_and_icon, "gone", "the quit did not take the frame and the tray icon away")
        self.assert_ended(code, took, "WM_QUIT", expected_code=7)
        for name, outcome in outcomes.items():
            self.assertIn(outcome, ("refused", "cut"), f"{name} sent after the quit")
        self.assertEqual(reached, [], "a request sent after the quit reached a device")

    def waiting_commands(self, how):
        self.agent.env["CORVANE_SIM_UNIT_ANSWER_MS"] = str(UNIT_ANSWER_MS)
        process, hwnd, pid = self.start()
        self.ask(61, UNIT_KEY, "2")
        self.panel_waits_on_the_obu(hwnd, pid)

        # Id 69 holds the unit until its late answer; id 64 follows it on the
        # same connection, id 66 waits for the unit on another.
        before = len(self.requests("unit"))
        holder = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        self.addCleanup(holder.close)
        holder.sendall(request_text(69, "2", keep_alive=True) + request_text(64, keep_alive=True))
        last, holder_request = self.wait_request("unit", "25", after=before)
        parsed = self.log_requests()
        waiting = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        self.addCleanup(waiting.close)
        waiting.sendall(request_text(66))
        wait_for(lambda: self.log_requests() > parsed, 5, "id 66 to be taken")

        watch = ProcessWatch(process)
        posted = self.end(how, hwnd)
        margin = holder_request + UNIT_ANSWER_MS / 1000 - time.time()
        code, took = watch.outcome(posted)
        after = self.requests("unit")[last + 1:]
        self.print_end(code, took, how)
        print(f"the ending came {margin:.2f} s before the holder let the unit go; "
              f"requests at the unit after the holder's: {after}", flush=True)
        print(f"id 69 and 64: {what_came(holder, 2)}; id 66: {what_came(waiting, 2)}", flush=True)

        self.assertGreater(margin, 0.5, "the ending came too late for the test to tell (a slow machine)")
        self.assertEqual(after, [], f"a waiting command reached the unit after {how}")
        self.assert_ended(code, took, how)

    def test_waiting_commands_after_quit(self):
        self.waiting_commands("quit")


if __name__ == "__main__":
    unittest.main(verbosity=2)
