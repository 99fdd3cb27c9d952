#!/usr/bin/python3
# Writes the seed corpus of every fuzz harness into corpus/<harness>/.
# The suite runs each harness over its seeds; a fuzz run starts from them.
# Run again after changing a seed and commit the folder with this script.
#   tests/fuzz/make_seeds.py
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")


def nested(depth, inner="1"):
    opened = "".join("[" if i % 2 == 0 else '{"k":' for i in range(depth))
    closed = "".join("]" if i % 2 == 0 else "}" for i in reversed(range(depth)))
    return opened + inner + closed


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(folder, name), mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
        f.write(data)


def json_seeds():
    write("json", "object", '{"z":[1,-2,3.5e-7,"t\\u00e9\\ud83d\\ude00"],"a":{"n":null,"b":true}}')
    write("json", "numbers", "[0,-0,1e308,-1.5E-300,18446744073709551615,-9223372036854775808,0.1]")
    write("json", "strings", '["\\"\\\\\\/\\b\\f\\n\\r\\t", "پیام", ""]')
    write("json", "at_limit", nested(127))
    write("json", "past_limit", nested(128))
    write("json", "broken", '{"a": [1, 2')


def settings_seeds():
    for name in ("default.json", "sample.json", "default_bridge.json"):
        shutil.copy(os.path.join(ROOT, "tests", "config", "golden", name), os.path.join(CORPUS, "settings_reader", name))
    write("settings_reader", "array_form", '["PS Remote Play", null, "", null, false, true]')
    write("settings_reader", "deep_skip", '{"x": ' + nested(126) + "}")
    write("settings_reader", "empty_object", "{}")


def http_seeds():
    write("http_request", "get_state", "GET /state HTTP/1.1\r\nHost: 127.0.0.1:8790\r\nOrigin: quorin://app\r\n\r\n")
    write("http_request", "long_poll", "GET /preview?after=41&x=1 HTTP/1.1\r\nhost: localhost:8790\r\nx-qap: 1\r\n\r\n")
    write("http_request", "post_body", "POST /cmd HTTP/1.1\r\nHost: [::1]:8791\r\nContent-Length: 11\r\n\r\n{\"a\":true}\n")
    write("http_request", "bare_lf", "GET / HTTP/1.0\nUser-Agent: " + "A" * 600 + "\n\n")
    write("http_request", "no_end", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1")


def reply_seeds():
    # First byte: service (byte % 7: deepl, google, azure, libre, claude, openai, snapshot answer)
    # and status ((byte / 7) % 8: 200, 200, 200, 400, 403, 500, 502, 206).
    two = lambda key: [{key: "یک"}, {key: "دو"}]
    write("translation_replies", "deepl", b"\x00" + json.dumps({"translations": two("text")}).encode())
    write("translation_replies", "google", b"\x01" + json.dumps({"data": {"translations": two("translatedText")}}).encode())
    write("translation_replies", "azure", b"\x02" + json.dumps([{"translations": [{"text": "یک"}]}, {"translations": [{"text": "دو"}]}]).encode())
    write("translation_replies", "libre", b"\x03" + json.dumps({"translatedText": ["یک", "دو"], "notice": ""}).encode())
    write("translation_replies", "libre_error", b"\x18" + json.dumps({"error": "Too many requests"}).encode())
    write("translation_replies", "claude", b"\x04" + json.dumps(
        {"content": [{"type": "text", "text": "X را بزن"}], "stop_reason": "end_turn",
         "usage": {"input_tokens": 10, "output_tokens": 4}}).encode())
    write("translation_replies", "openai", b"\x05" + json.dumps(
        {"output": [{"type": "message", "content": [{"type": "output_text", "text": "بپر"}]}]}).encode())
    write("translation_replies", "snapshot", b"\x06" + 'Here: {"1": "یک", " 2 ": "دو", "x": 3}'.encode())
    write("translation_replies", "deep", b"\x00" + ('{"translations":' + nested(200) + "}").encode())


def tokenizer_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "fixtures", "make_tiny_translator.py"), tmp],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(tmp, "tokenizer.json"), os.path.join(CORPUS, "tokenizer", "tiny_tokenizer.json"))
        shutil.copy(os.path.join(tmp, "config.json"), os.path.join(CORPUS, "tokenizer", "tiny_config.json"))


def picture_seeds():
    folder = os.path.join(CORPUS, "pictures")
    for name, args in (("tiny.png", ["-size", "3x2", "gradient:red-blue"]),
                       ("grey.png", ["-size", "4x4", "xc:gray50", "-type", "Grayscale"]),
                       ("tiny.jpg", ["-size", "8x8", "gradient:white-black", "-quality", "70"])):
        # No time stamps: the same seeds every run.
        subprocess.run(["/usr/bin/convert", *args, "-strip", "-define", "png:exclude-chunks=date,time",
                        os.path.join(folder, name)], check=True)
    # Found by the fuzzer: 25 bytes naming a 31240 x 16392 progressive picture.
    write("pictures", "jpeg_huge_header", base64.b64decode("/9j/wgALCEAIeggBARGh/9oACAEBAAD/Ow=="))


def bridge_seeds():
    with open(os.path.join(ROOT, "tests", "config", "golden", "default_bridge.json"), encoding="utf-8") as f:
        config = json.load(f)
    area = config["areas"][0]
    calls = {
        "save_config": {"id": 1, "cmd": "save_config", "args": {"config": config}},
        "save_preview": {"id": 2, "cmd": "save_preview", "args": {"area": area}},
        "set_offline": {"id": "3", "cmd": "velkor_set_offline", "args": {"on": True}},
        "native": {"id": 4, "cmd": "velkor_native", "args": {"step": "open", "fields": {"a": [1, {"b": None}]}}},
        "reply_seen": {"id": 5, "cmd": "velkor_reply_seen", "args": {"id": -9007199254740993}},
        "connect_tv": {"id": [6], "cmd": "connect_tv", "args": {"address": "192.168.1.20"}},
        "no_args": {"cmd": "get_config"},
    }
    for name, call in calls.items():
        write("bridge_commands", name, json.dumps(call, ensure_ascii=False))
    write("bridge_commands", "deep_id", '{"id":' + nested(126) + ',"cmd":"app_version"}')


def obs_seeds():
    hello = {"op": 0, "d": {"obsWebSocketVersion": "5.0.0", "rpcVersion": 1,
                            "authentication": {"challenge": "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=",
                                               "salt": "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI="}}}
    write("obs_messages", "hello", json.dumps(hello))
    def response(data):
        return {"op": 7, "d": {"requestType": "X", "requestId": "1",
                               "requestStatus": {"result": True, "code": 100}, "responseData": data}}
    write("obs_messages", "inputs", json.dumps(response(
        {"inputs": [{"inputName": "Game", "inputKind": "dshow_input"}, {"inputName": "Mic", "inputKind": "wasapi"}]})))
    write("obs_messages", "video", json.dumps(response({"baseWidth": 1920, "baseHeight": 1080})))
    with open(os.path.join(CORPUS, "pictures", "tiny.jpg"), "rb") as f:
        jpeg = base64.b64encode(f.read()).decode()
    write("obs_messages", "screenshot", json.dumps(response({"imageData": "data:image/jpeg;base64," + jpeg})))
    write("obs_messages", "failed", json.dumps(
        {"op": 7, "d": {"requestId": "1", "requestStatus": {"result": False, "comment": "No source"}}}))


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    for harness in ("json", "settings_reader", "http_request", "translation_replies", "tokenizer", "pictures",
                    "bridge_commands", "obs_messages"):
        os.makedirs(os.path.join(CORPUS, harness))
    json_seeds()
    settings_seeds()
    http_seeds()
    reply_seeds()
    tokenizer_seeds()
    picture_seeds()
    bridge_seeds()
    obs_seeds()


if __name__ == "__main__":
    main()
