#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on the loopback, for the signing check.

  tsa.py <folder> <address-file>

Makes a throw-away time-stamping certificate in <folder>, listens on 127.0.0.1
on a port the system picks, writes its URL to <address-file> and answers each
POSTed time-stamp request with `openssl ts -reply` until it is stopped. The
requests it answered are counted in <folder>/answered.
"""
import http.server
import os
import subprocess
import sys
import tempfile

folder, address_file = sys.argv[1], sys.argv[2]
config = os.path.join(folder, "tsa.cnf")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-keyout", os.path.join(folder, "tsa.key"), "-out", os.path.join(folder, "tsa.pem"),
                "-subj", "/CN=Quillbrook throw-away time stamps",
                "-addext", "extendedKeyUsage=critical,timeStamping",
                "-addext", "keyUsage=critical,digitalSignature"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
with open(os.path.join(folder, "serial"), "w") as f:
    f.write("01\n")
with open(config, "w") as f:
    f.write(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = {folder}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/tsa.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as scratch:
            query, reply = os.path.join(scratch, "query"), os.path.join(scratch, "reply")
            with open(query, "wb") as f:
                f.write(body)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query,
                                   "-out", reply], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if made.returncode != 0:
                self.send_error(400, made.stderr.decode(errors="replace")[:200])
                return
            with open(reply, "rb") as f:
                answer = f.read()
        with open(os.path.join(folder, "answered"), "a") as f:
            f.write("1\n")
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(address_file + ".tmp", "w") as f:
    f.write(f"http://127.0.0.1:{server.server_address[1]}/\n")
os.rename(address_file + ".tmp", address_file)
server.serve_forever()
