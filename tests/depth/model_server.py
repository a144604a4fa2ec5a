#!/usr/bin/env python3
"""HTTPS file server for the model download tests.

Serves the files under --root on 127.0.0.1 with the given certificate until
it is stopped or the process --parent-pid ends, writes the port it listens on
to --port-file once it accepts connections and appends "GET <path>" to --log
for every request. How a path is served can be bent by
--root/rules.json, read on every request: a map from request path to
    {"status": 404}               answer with that status and no body
    {"status": 404, "body": "<text>"}  the same with that body
    {"redirect": "<url>"}         answer 302 to that URL
    {"etag": "<value>"}           send this ETag header
    {"no_length": true}           no Content-Length; the body ends with the
                                  connection (a clean TLS close)
    {"truncate": <n>}             send only the first n bytes of the body,
                                  then close the connection cleanly
    {"chunk": <n>, "delay": <s>}  send the body n bytes at a time, sleeping
                                  s seconds between pieces
    {"stall": <s>, "stall_after": <n>}  send the first n bytes (default 0),
                                  then nothing for s seconds, then the rest
"""

import argparse
import http.server
import json
import os
import ssl
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--parent-pid", type=int, required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *items):  # quiet: the request log is --log
            pass

        def rules(self):
            try:
                with open(os.path.join(args.root, "rules.json")) as f:
                    return json.load(f).get(self.path, {})
            except (OSError, ValueError):
                return {}

        def close_cleanly(self):
            self.close_connection = True
            try:
                self.wfile.flush()
                self.connection.unwrap()
            except (OSError, ValueError):
                pass

        def do_GET(self):
            with log_lock, open(args.log, "a") as log:
                log.write("GET " + self.path + "\n")
            rule = self.rules()
            if "status" in rule:
                body = rule.get("body", "").encode()
                self.send_response(rule["status"])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if "redirect" in rule:
                self.send_response(302)
                self.send_header("Location", rule["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            file = os.path.normpath(os.path.join(args.root, self.path.lstrip("/")))
            if not file.startswith(os.path.abspath(args.root) + os.sep) or not os.path.isfile(file):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "etag" in rule:
                self.send_header("ETag", rule["etag"])
            if rule.get("no_length"):
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if "truncate" in rule:
                body = body[: rule["truncate"]]
            try:
                if "stall" in rule:
                    head = rule.get("stall_after", 0)
                    self.wfile.write(body[:head])
                    self.wfile.flush()
                    time.sleep(rule["stall"])
                    body = body[head:]
                chunk = rule.get("chunk", len(body) or 1)
                for start in range(0, len(body), chunk):
                    self.wfile.write(body[start : start + chunk])
                    if "delay" in rule:
                        self.wfile.flush()
                        time.sleep(rule["delay"])
            except OSError:  # the client gave up
                self.close_connection = True
                return
            if rule.get("no_length") or "truncate" in rule:
                self.close_cleanly()

    # A test program that dies without stopping the server takes it along
    # (its pid comes as an argument: it may be gone before this line runs).
    def exit_with_parent():
        while os.getppid() == args.parent_pid:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=exit_with_parent, daemon=True).start()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = args.port_file + ".part"
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
