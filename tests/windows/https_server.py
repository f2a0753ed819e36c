"""A small HTTPS server on 127.0.0.1 for the Windows download tests (see https_server.sh).

Serves /file.bin (100000 bytes with a length), /redirect/N (N redirects in a row: relative ones
to N-1, and from /redirect/1 to the file), /to-http (a redirect to an http address) and 404 for the rest.
Writes its port to the file named by its third argument; ends when its standard input closes.
"""
import http.server
import ssl
import sys
import threading

cert, key, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
BODY = (b"0123456789" * 10000)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/file.bin":
            self.send_body(200, BODY, [("Content-Type", "application/octet-stream")])
        elif path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            self.send_body(302, b"", [("Location", str(n - 1) if n > 1 else "/file.bin")])
        elif path == "/to-http":
            self.send_body(302, b"", [("Location", "http://127.0.0.1:%d/file.bin" % self.server.server_port)])
        else:
            self.send_body(404, b"not here")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file, "w") as f:
    f.write(str(server.server_port))
threading.Thread(target=server.serve_forever, daemon=True).start()
try:
    sys.stdin.read()
finally:
    server.shutdown()
