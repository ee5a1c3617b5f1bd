#!/bin/bash
# Remakes the host profiles of this folder with Debian's own browsers (firefox-esr, chromium),
# driven headless against pages served on the loopback addresses, then trims them and records
# what sqlite3 reads in them (TRUTH.txt). Not run by CI: the browsers are needed only here.
#
# firefox-esr-killed: a profile made under ~/.config/mozilla/firefox, visited once and closed,
#   then visited again in two tabs (a link to another host in the first) and killed: its newer
#   rows live only in the write-ahead logs, its session only in sessionstore-backups.
# chromium-long-url: a History with a URL of about 60 KB beside two short URLs of the same host
#   (the second reached by a link from the first), and one URL of another host.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
port=${PORT:-8731}
work=$(mktemp -d)
servers=()
cleanup() { for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

cat > "$work/server.py" <<'PY'
import http.server, socketserver, sys, urllib.parse
host, port = sys.argv[1], int(sys.argv[2])
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.split("?")[0].strip("/").replace("/", "_") or "home"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Set-Cookie", "c_%s=1; Max-Age=86400; Path=/" % name)
        self.send_header("Set-Cookie", "seen_%s=1; Max-Age=86400; Path=/" % name)
        self.end_headers()
        body = "<!doctype html><title>Pagina %s</title><p>Ciao da %s</p>" % (name, host)
        after = self.path.split("next=", 1)
        if len(after) == 2:
            body += ("<a id=l href='%s'>avanti</a><script>setTimeout(function(){"
                     "document.getElementById('l').click();}, 300);</script>" % urllib.parse.unquote(after[1]))
        self.wfile.write(body.encode())
    def log_message(self, *arguments): pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
Server((host, port), Page).serve_forever()
PY
for address in 127.0.0.1 127.0.0.2; do python3 "$work/server.py" $address "$port" & servers+=($!); done
sleep 1

# The pages a database holds, cut to them (a browser grows its files in chunks). The logs' commits
# still give the size the file had grown to, larger than the cut file and its log together.
trim() { local db=$1; truncate -s $(( $(sqlite3 "file:$db?immutable=1" "PRAGMA page_count;") * \
                                     $(sqlite3 "file:$db?immutable=1" "PRAGMA page_size;") )) "$db"; }
# What a normal reader sees: a copy with its log, read as the browser would read it.
read_copy() { local dir=$1 db=$2 sql=$3; rm -rf "$work/copy"; mkdir "$work/copy"
              cp "$dir/$db"* "$work/copy/"; sqlite3 "$work/copy/$db" "$sql"; }

# ---- Firefox ----
home="$work/firefox-home"; mkdir "$home"
firefox() { env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" firefox-esr --headless --no-remote "$@"; }
firefox -CreateProfile corvane >/dev/null 2>&1
profile=$(ls -d "$home"/.config/mozilla/firefox/*.corvane)
echo 'user_pref("browser.sessionstore.interval", 1000);' > "$profile/user.js"
firefox --profile "$profile" --screenshot "$home/shot.png" "http://127.0.0.1:$port/benvenuto" >/dev/null 2>&1
firefox --profile "$profile" "http://127.0.0.1:$port/notizie?next=http%3A%2F%2F127.0.0.2%3A$port%2Fmeteo" \
    "http://localhost:$port/posta" >/dev/null 2>&1 &
browser=$!
for _ in $(seq 1 90); do
    sleep 1
    [ -f "$profile/sessionstore-backups/recovery.jsonlz4" ] || continue
    [ "$(read_copy "$profile" places.sqlite "SELECT count(*) FROM moz_historyvisits;" 2>/dev/null || echo 0)" -ge 4 ] && break
done
sleep 4  # one more session write, both tabs loaded
kill -9 "$browser"; wait "$browser" 2>/dev/null || true
out="$here/firefox-esr-killed"; rm -rf "$out"; mkdir -p "$out"
cp "$home/.config/mozilla/firefox/profiles.ini" "$out/"
name=$(basename "$profile"); mkdir -p "$out/$name/sessionstore-backups"
cp "$profile/sessionstore-backups/recovery.jsonlz4" "$out/$name/sessionstore-backups/"
for db in places.sqlite cookies.sqlite; do cp "$profile/$db" "$profile/$db-wal" "$out/$name/"; trim "$out/$name/$db"; done
{
    echo "# Made by firefox-esr $(firefox-esr --version 2>/dev/null | awk '{print $3}'), killed while it ran."
    echo "# Without the write-ahead logs (immutable read):"
    echo "cookies-without-log: $(sqlite3 "file:$out/$name/cookies.sqlite?immutable=1" "SELECT count(*) FROM moz_cookies;")"
    echo "# As the browser reads them (a copy with its log): host|count"
    read_copy "$out/$name" cookies.sqlite "SELECT 'cookies: '||host||'|'||count(*) FROM moz_cookies GROUP BY host ORDER BY host;"
    read_copy "$out/$name" places.sqlite "SELECT 'history: '||p.rev_host||'|'||count(*) FROM moz_historyvisits v
        JOIN moz_places p ON p.id=v.place_id WHERE v.visit_type NOT IN (4,7,8,9) GROUP BY p.rev_host ORDER BY p.rev_host;"
    echo "recovery-session-tabs: $(python3 - "$out/$name/sessionstore-backups/recovery.jsonlz4" <<'PY'
import json, struct, sys
data = open(sys.argv[1], "rb").read()
size, source, out, i = struct.unpack("<I", data[8:12])[0], data[12:], bytearray(), 0
while i < len(source):
    token = source[i]; i += 1; length = token >> 4
    if length == 15:
        while True:
            extra = source[i]; i += 1; length += extra
            if extra != 255: break
    out += source[i:i + length]; i += length
    if i >= len(source): break
    offset = source[i] | source[i + 1] << 8; i += 2; match = token & 15
    if match == 15:
        while True:
            extra = source[i]; i += 1; match += extra
            if extra != 255: break
    for _ in range(match + 4): out.append(out[-offset])
print(sum(len(w.get("tabs", [])) for w in json.loads(bytes(out[:size]))["windows"]))
PY
)"
} > "$out/TRUTH.txt"

# ---- Chromium ----
home="$work/chromium-home"; data="$home/.config/chromium"; mkdir -p "$home"
long="http://127.0.0.1:$port/archivio?q=$(head -c 61440 /dev/zero | tr '\0' 'x')"
for url in "http://127.0.0.1:$port/uno?next=%2Fdue" "$long" "http://127.0.0.2:$port/altro"; do
    env HOME="$home" chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$data" --virtual-time-budget=3000 \
        --dump-dom "$url" >/dev/null 2>&1
done
out="$here/chromium-long-url"; rm -rf "$out"; mkdir -p "$out/Default"
cp "$data/Local State" "$out/"
cp "$data/Default/History" "$data/Default/Cookies" "$out/Default/"
{
    echo "# Made by $(chromium --version 2>/dev/null | head -1)."
    echo "# Visits per URL: length|visits (the URLs of 127.0.0.1 and 127.0.0.2)"
    sqlite3 "$out/Default/History" "SELECT 'url: '||length(u.url)||'|'||count(v.id)||'|'||substr(u.url,1,32) FROM urls u
        JOIN visits v ON v.url=u.id GROUP BY u.id ORDER BY u.id;"
    echo "# Rows naming 127.0.0.1 outside urls and visits: table|rows"
    sqlite3 "$out/Default/History" "SELECT 'names: segments|'||count(*) FROM segments WHERE name LIKE '%127.0.0.1%';
        SELECT 'names: visited_links|'||count(*) FROM visited_links WHERE top_level_url LIKE '%127.0.0.1%';"
    sqlite3 "$out/Default/Cookies" "SELECT 'cookies: '||host_key||'|'||count(*) FROM cookies GROUP BY host_key ORDER BY host_key;"
} > "$out/TRUTH.txt"
