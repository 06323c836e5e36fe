"""The direct connection to an OpenAI-compatible model server, end to end: the real program, the
stub in its OpenAI-compatible mode on loopback (tools/rewrite-stub, /v1/models and a streamed
/v1/chat/completions) and a real editor. The settings file chooses the connection as the
settings page writes it; the popup must stream the server's answer and Enter must paste it, a
reasoning block must never reach the screen or the editor, and an administrator's policy must
send the rewrite back to the service."""
from __future__ import annotations

import contextlib
import json
import os
import re
import socket
import sys
import tempfile
import unittest
import urllib.request
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import SETTINGS_TITLE, set_environment, start_stub, stop_process, wait_until
from road import Session
from session_case import SessionCase

CASUAL = "견적서 늦어져서 미안. 내일 보낼게"
MODEL = "stub-polite"
API_KEY = "sk-local-e2e"
THINKING = "사용자가 보낸 문장을"
CANNOT_CONNECT = "서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요."
# The policy file's place, moved for tests by the program's own override (the real one is
# /etc/com.corvane.desktop/policy.json, which a test must not write).
POLICY_ENV = "CORVANE_POLICY_FILE"


class OpenAiStub:
    """tools/rewrite-stub as an OpenAI-compatible server, with the options a case needs."""

    def __init__(self, *extra: str):
        self.process, port = start_stub("--model", MODEL, *extra)
        self.url = f"http://127.0.0.1:{port}"
        self.key = extra[extra.index("--api-key") + 1] if "--api-key" in extra else None

    def _get(self, path: str) -> dict:
        with urllib.request.urlopen(self.url + path, timeout=30) as response:
            return json.loads(response.read().decode("utf-8"))

    def last_chat(self) -> dict:
        """The last chat request the stub took: its body, and whether it carried a key."""
        return self._get("/stub/last-chat")

    def answer_to(self, body: dict) -> str:
        """What the stub answers, whole, to this chat request: the text the popup must end with
        (asked with the client's own messages, so it holds whatever prompt the client wrote)."""
        whole = dict(body, stream=False)
        headers = {"Content-Type": "application/json"}
        if self.key:
            headers["Authorization"] = f"Bearer {self.key}"
        request = urllib.request.Request(
            self.url + "/v1/chat/completions",
            method="POST",
            data=json.dumps(whole).encode(),
            headers=headers,
        )
        with urllib.request.urlopen(request, timeout=30) as response:
            return json.loads(response.read())["choices"][0]["message"]["content"]

    def stop(self) -> None:
        stop_process(self.process)
        self.process.stdout.close()


@contextlib.contextmanager
def environment(**values: str | None):
    """The test process's environment for the program it starts (Home copies it), put back
    afterwards."""
    before = {name: os.environ.get(name) for name in values}
    try:
        set_environment(values)
        yield
    finally:
        set_environment(before)


def without_thinking(text: str) -> str:
    """The answer as the user must see it: a leading <think>…</think> block and the blank
    lines after it removed."""
    return re.sub(r"\A<think>.*?</think>\s*", "", text, flags=re.S)


class DirectConnection(SessionCase):
    maxDiff = None

    def stub(self, *extra: str) -> OpenAiStub:
        stub = OpenAiStub(*extra)
        self.addCleanup(stub.stop)
        return stub

    def start_session(self, env: dict, **options) -> Session:
        with environment(**env):
            return Session(server=False, **options)

    def connection_to(self, url: str) -> dict:
        return {"connection": {"kind": "openai", "baseUrl": url, "model": MODEL}}

    def direct_session(self, api_key: str | None, base_url: str) -> Session:
        """A session with no invite code and no service address, connected straight to
        `base_url` with `api_key` in the environment, the editor holding CASUAL."""
        return self.session(
            {"CORVANE_API_KEY": api_key, "CORVANE_SERVER_URL": None},
            code=None,
            settings=self.connection_to(base_url),
            editor_text=CASUAL,
        )

    def rewrite_and_paste_from(self, s: Session, stub: OpenAiStub) -> tuple[str, dict, int]:
        """The main road once against the stub; returns what the editor holds, the chat
        request the program sent and how many pieces the page was sent."""
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        done = s.wait_rewrite_done(mark)
        ended = s.app.trace()[done]
        self.assertRegex(ended, r" resolve #", f"the rewrite failed: {s.popup_text()}")
        pieces = sum(1 for line in s.app.trace()[mark:done] if line.startswith("popup <- channel"))
        sent = stub.last_chat()
        self.assertGreaterEqual(sent["count"], 1, "the server never got a chat request")
        body = json.loads(sent["body"])
        expected = without_thinking(stub.answer_to(body))
        s.wait_popup_shows(expected)
        s.press_enter_and_wait_hidden()
        return s.wait_editor_holds(expected).rstrip("\n"), sent, pieces

    def test_the_popup_streams_the_servers_rewrite_and_enter_pastes_it(self):
        stub = self.stub("--api-key", API_KEY)
        # No invite code at all: only the direct connection can give this answer.
        s = self.direct_session(API_KEY, stub.url + "/v1/")
        pasted, sent, pieces = self.rewrite_and_paste_from(s, stub)
        body = json.loads(sent["body"])
        self.assertTrue(sent["authorization"])
        self.assertEqual(body["model"], MODEL)
        self.assertIs(body["stream"], True)
        self.assertEqual(body["messages"][0]["role"], "system")
        self.assertEqual(body["messages"][-1], {"role": "user", "content": CASUAL})
        self.assertNotEqual(pasted, CASUAL)
        # The stream came in pieces and the page was sent them as they came.
        self.assertGreater(pieces, 2)
        log = "\n".join(s.home.log_lines())
        self.assertNotIn(API_KEY, log)
        self.assertNotIn(CASUAL, log)

    def test_a_wrong_key_is_refused_with_the_servers_reason(self):
        stub = self.stub("--api-key", API_KEY)
        s = self.direct_session("sk-wrong", stub.url + "/v1")
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        done = s.wait_rewrite_done(mark)
        self.assertRegex(s.app.trace()[done], r" reject #")
        page = s.wait_popup_shows("API 키가 맞지 않아요. 설정에서 확인해 주세요.")
        # The server's own words follow in parentheses; no text came to show or paste.
        self.assertIn("(Incorrect API key provided.)", page)
        self.assertFalse(s.editor.modified())

    def test_a_reasoning_block_is_never_shown_or_pasted(self):
        stub = self.stub("--think")
        s = self.direct_session(None, stub.url + "/v1")
        pasted, sent, _ = self.rewrite_and_paste_from(s, stub)
        self.assertFalse(sent["authorization"], "a key went out though none is set")
        self.assertIn(THINKING, stub.answer_to(json.loads(sent["body"])))
        self.assertNotIn(THINKING, pasted)
        self.assertNotIn("think>", pasted)

    def test_the_policy_sends_a_stored_direct_connection_back_to_the_service(self):
        # The stored connection names an address where nothing listens; the service is the stub.
        service = self.stub()
        with tempfile.TemporaryDirectory() as folder:
            absent = Path(folder) / "no-policy.json"
            unused = f"http://127.0.0.1:{free_port()}/v1"
            policy = Path(folder) / "policy.json"
            policy.write_text(json.dumps({"allowDirectConnection": False}), encoding="utf-8")
            for forbidden in (False, True):
                with self.subTest(forbidden=forbidden):
                    env = {
                        "CORVANE_SERVER_URL": service.url,
                        "CORVANE_API_KEY": None,
                        POLICY_ENV: str(policy if forbidden else absent),
                    }
                    with environment(**env):
                        s = Session(
                            server=False, settings=self.connection_to(unused), editor_text=CASUAL
                        )
                    try:
                        self.check_policy_case(s, service, forbidden)
                    finally:
                        s.close()

    def check_policy_case(self, s: Session, service: OpenAiStub, forbidden: bool) -> None:
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        done = s.wait_rewrite_done(mark)
        if forbidden:
            self.assertRegex(s.app.trace()[done], r" resolve #", s.popup_text())
            s.wait_popup_shows(service_answer(service, CASUAL, "report"))
        else:
            self.assertRegex(s.app.trace()[done], r" reject #", s.popup_text())
            s.wait_popup_shows(CANNOT_CONNECT)


class SettingsCheck(unittest.TestCase):
    """ "연결 확인" in the settings window asks the server for its models and says what came of it
    in one sentence: the models found, or that the key was refused."""

    def check_in_settings(self, stub: OpenAiStub, key: str) -> str:
        env = {"CORVANE_API_KEY": key, "CORVANE_SERVER_URL": None}
        with environment(**env):
            s = Session(
                server=False,
                code=None,
                settings={
                    "connection": {"kind": "openai", "baseUrl": stub.url + "/v1", "model": MODEL}
                },
            )
        self.addCleanup(s.close)
        s.tray.choose(s.screen, "설정…")
        wait_until(s.settings_visible, 10, "the settings window")
        s.front_settings()
        button = wait_until(
            lambda: s.screen.find(SETTINGS_TITLE, "push button", "연결 확인"), 20, "the 연결 확인 button"
        )
        s.screen.click(button)
        # The sentence the backend built ("서버에 연결됐어요. …", "서버가 API 키를 …").
        sentence = re.compile(r"^서버(에|가) ")
        return wait_until(
            lambda: next(
                (
                    line
                    for line in s.screen.page_text(SETTINGS_TITLE).splitlines()
                    if sentence.match(line)
                ),
                None,
            ),
            20,
            "the check's sentence",
            period=0.2,
        )

    def test_the_check_reports_the_servers_models(self):
        stub = self.stub_with("--api-key", API_KEY, "--model", "stub-second")
        sentence = self.check_in_settings(stub, API_KEY)
        self.assertEqual(sentence, "서버에 연결됐어요. 모델 2개를 찾았어요.")

    def test_the_check_reports_a_refused_key(self):
        stub = self.stub_with("--api-key", API_KEY)
        sentence = self.check_in_settings(stub, "sk-wrong")
        self.assertTrue(sentence.startswith("서버가 API 키를 받아 주지 않았어요."), sentence)

    def stub_with(self, *extra: str) -> OpenAiStub:
        stub = OpenAiStub(*extra)
        self.addCleanup(stub.stop)
        return stub


def free_port() -> int:
    """A port that was free a moment ago: nothing listens there."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def service_answer(stub: OpenAiStub, text: str, preset: str) -> str:
    body = json.dumps({"text": text, "preset": preset, "note": None, "regenerate": False}).encode()
    request = urllib.request.Request(
        stub.url + "/api/rewrite",
        data=body,
        method="POST",
        headers={"Authorization": "Bearer demo-code", "Content-Type": "application/json"},
    )
    with urllib.request.urlopen(request, timeout=30) as response:
        return response.read().decode("utf-8")


if __name__ == "__main__":
    unittest.main()
