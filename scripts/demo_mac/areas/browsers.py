"""Browser profiles with the traces the privacy hub reads: Safari (History.db, the downloads list
and the last session), Chrome with two profiles (Default, the last used, and "Profile 1"), Firefox
with a current and an old profile, and Zen, each with cookies, history, downloads, saved logins,
form entries and session files; plus Zen's cache folder. Databases are made by sqlite3 from the
browsers' own schemas in Tests/Support/BrowserSchemas, the same files the tests build from;
Firefox and Zen session files are mozLz40 (one LZ4 block, compressed here with the standard
library only, as the rest of the generator)."""

import json
import os
import sqlite3
import struct

from ..builder import KIB
from ..content import hex_name, uuid_text

_SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tests", "Support",
                        "BrowserSchemas")

# Sites of an Italian user's week, with how much they are visited.
_SITES = [
    ("www.repubblica.it", 42), ("www.ilpost.it", 35), ("it.wikipedia.org", 28), ("github.com", 26),
    ("www.youtube.com", 24), ("www.google.com", 22), ("www.amazon.it", 14), ("www.corriere.it", 12),
    ("stackoverflow.com", 11), ("www.trenitalia.com", 7), ("www.booking.com", 6), ("www.3bmeteo.com", 6),
    ("www.gazzetta.it", 5), ("www.agenziaentrate.gov.it", 3), ("developer.apple.com", 3), ("www.netflix.com", 2),
]
_PATHS = ["", "notizie/", "articolo/2024/05/12/", "search?q=", "wiki/Torino", "prenota/", "it/account/", "issues/"]
_TERMS = ["meteo torino", "orari treni milano roma", "ricetta risotto", "cambio euro dollaro", "c++ coroutine",
          "farmacia di turno", "spid agenzia entrate"]
_FIELDS = [("email", ["anna.rossi@example.it", "anna@lavoro.example"]), ("name", ["Anna Rossi"]),
           ("address-line1", ["Via Roma 12"]), ("postal-code", ["10121"]), ("tel", ["+39 333 1234567"]),
           ("searchbar-history", ["meteo", "treni"])]


def _schema(name):
    with open(os.path.join(_SCHEMAS, name), encoding="utf-8") as source:
        return source.read()


def _database(mac, path, schema, statements, mtime, write_ahead_log=False):
    """A database made in memory from the schema, then `statements` (SQL, parameters), written
    whole. Firefox keeps its databases in WAL mode: the header says so (bytes 18 and 19)."""
    connection = sqlite3.connect(":memory:")
    connection.executescript(_schema(schema))
    for sql, parameters in statements:
        connection.execute(sql, parameters)
    connection.commit()
    data = bytearray(connection.serialize())
    connection.close()
    if write_ahead_log:
        data[18] = data[19] = 2
    mac.write_bytes(path, bytes(data), mtime=mtime)


def _domain(host):
    """The cookie domain a site sets for itself and its subdomains: ".repubblica.it"."""
    return "." + (host[4:] if host.startswith("www.") else host)


def _chrome_time(mac, days):
    return int((mac.days_ago(days) + 11644473600) * 1_000_000)


def _firefox_time(mac, days):
    return int(mac.days_ago(days) * 1_000_000)


def _lz4_block(data):
    """One LZ4 block (the format Firefox's mozLz40 files hold): greedy matches of at least four
    bytes within 64 KiB, the last five bytes always literals, no match starting in the last 12."""
    out = bytearray()

    def length(value):
        while value >= 255:
            out.append(255)
            value -= 255
        out.append(value)

    def sequence(literals, offset=0, match=0):
        token = min(len(literals), 15) << 4 | (min(match - 4, 15) if match else 0)
        out.append(token)
        if len(literals) >= 15:
            length(len(literals) - 15)
        out.extend(literals)
        if match:
            out.extend(offset.to_bytes(2, "little"))
            if match - 4 >= 15:
                length(match - 4 - 15)

    seen = {}
    anchor = position = 0
    while position < len(data) - 12:
        key = data[position:position + 4]
        earlier = seen.get(key)
        seen[key] = position
        if earlier is None or position - earlier > 65535:
            position += 1
            continue
        match = 4
        while match < len(data) - 5 - position and data[earlier + match] == data[position + match]:
            match += 1
        sequence(data[anchor:position], position - earlier, match)
        position += match
        anchor = position
    sequence(data[anchor:])
    return bytes(out)


def _mozlz4(content):
    data = content.encode("utf-8")
    return b"mozLz40\0" + struct.pack("<I", len(data)) + _lz4_block(data)


def _visits(rng, share):
    """(url, visits) pairs of this profile: each site with a few of its pages."""
    pages = []
    for host, weight in _SITES:
        visits = max(1, int(weight * share * rng.uniform(0.5, 1.5)))
        for path in rng.sample(_PATHS, rng.randint(1, 3)):
            url = "https://%s/%s" % (host, path + (hex_name(rng, 6) if path.endswith("=") else ""))
            pages.append((url, max(1, visits // 2 + rng.randint(0, 2))))
    return pages


def _session_json(rng, windows):
    result = {"version": ["sessionrestore", 1], "windows": [], "selectedWindow": 1, "_closedWindows": []}
    for tabs in windows:
        tab_list = []
        for _ in range(tabs):
            host, _weight = rng.choice(_SITES)
            tab_list.append({"entries": [{"url": "https://%s/" % host, "title": host}], "index": 1})
        result["windows"].append({"tabs": tab_list, "selected": 1})
    return json.dumps(result, sort_keys=True)


def _chrome_profile(mac, rng, profile, share, days):
    cookies = []
    for host, weight in _SITES:
        for k in range(max(1, int(weight * share / 4))):
            cookies.append(("INSERT INTO cookies VALUES(?,?,'',?,'',?,?,?,1,1,?,1,1,1,0,2,443,?,0,0)",
                            (_chrome_time(mac, days + k), _domain(host) if k % 2 else host,
                             "c%d" % k, bytes(rng.randbytes(24)), "/", _chrome_time(mac, -200), _chrome_time(mac, days),
                             _chrome_time(mac, days))))
    _database(mac, profile + "/Network/Cookies", "chrome-cookies.sql", cookies, mac.days_ago(days))

    history = []
    for url, visits in _visits(rng, share):
        history.append(("INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) "
                        "VALUES(?,?,?,0,?,0)", (url, url.split("/")[2], visits, _chrome_time(mac, days))))
        for v in range(visits):
            history.append(("INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) "
                            "VALUES((SELECT max(id) FROM urls),?,0,805306368,0,0)",
                            (_chrome_time(mac, days + v * 0.7),)))
    for term in rng.sample(_TERMS, 4):
        url = "https://www.google.com/search?q=" + term.replace(" ", "+")
        history.append(("INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) "
                        "VALUES(?,?,1,1,?,0)", (url, term, _chrome_time(mac, days))))
        history.append(("INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) "
                        "VALUES((SELECT max(id) FROM urls),?,0,1,0,0)", (_chrome_time(mac, days),)))
        history.append(("INSERT INTO keyword_search_terms VALUES(2,(SELECT max(id) FROM urls),?,?)", (term, term)))
    for name, tab, site in [("Firefox 128.0.dmg", "https://www.mozilla.org/it/firefox/", ""),
                            ("estratto-conto.pdf", "", "https://www.intesasanpaolo.com/"),
                            ("biglietto.pdf", "https://www.trenitalia.com/prenota/", "")]:
        history.append(("INSERT INTO downloads(guid,current_path,target_path,start_time,received_bytes,total_bytes,"
                        "state,danger_type,interrupt_reason,hash,end_time,opened,last_access_time,transient,referrer,"
                        "site_url,embedder_download_data,tab_url,tab_referrer_url,http_method,by_ext_id,by_ext_name,"
                        "by_web_app_id,etag,last_modified,mime_type,original_mime_type) VALUES(?,?,?,?,?,?,1,0,0,"
                        "X'',?,0,0,0,'',?,'',?,'','','','','','','','application/octet-stream',"
                        "'application/octet-stream')",
                        (uuid_text(rng).lower(), mac.home + "/Downloads/" + name, mac.home + "/Downloads/" + name,
                         _chrome_time(mac, days + 3), 2 * 1024 * 1024, 2 * 1024 * 1024, _chrome_time(mac, days + 3),
                         site, tab)))
        history.append(("INSERT INTO downloads_url_chains VALUES((SELECT max(id) FROM downloads),0,?)",
                        (tab or site,)))
    _database(mac, profile + "/History", "chrome-history.sql", history, mac.days_ago(days))

    logins = []
    for realm, user in [("https://accounts.google.com/", "anna.rossi"), ("https://www.amazon.it/", "anna.rossi"),
                        ("https://github.com/", "annarossi"), ("https://www.trenitalia.com/", "anna.rossi"),
                        ("https://www.facebook.com/", "")]:
        logins.append(("INSERT INTO logins(origin_url,action_url,username_element,username_value,password_element,"
                       "password_value,submit_element,signon_realm,date_created,blacklisted_by_user,scheme,"
                       "password_type,times_used,form_data,display_name,icon_url,federation_url,skip_zero_click,"
                       "generation_upload_status,possible_username_pairs,date_last_used,date_password_modified) "
                       "VALUES(?,?,'username',?,'password',?,'',?,?,?,0,0,3,X'','','','',0,0,X'',?,?)",
                       (realm, realm, user, bytes(rng.randbytes(32)), realm, _chrome_time(mac, days + 90),
                        1 if not user else 0, _chrome_time(mac, days), _chrome_time(mac, days + 90))))
    _database(mac, profile + "/Login Data", "chrome-login-data.sql", logins, mac.days_ago(days))

    forms = []
    for field, values in _FIELDS[:5]:
        for value in values:
            forms.append(("INSERT INTO autofill VALUES(?,?,?,?,?,?)",
                          (field, value, value.lower(), int(mac.days_ago(days + 60)), int(mac.days_ago(days)),
                           rng.randint(1, 9))))
    _database(mac, profile + "/Web Data", "chrome-web-data.sql", forms, mac.days_ago(days))

    stamp = _chrome_time(mac, days)
    for name in ("Session_%d" % stamp, "Session_%d" % (stamp - 86_400_000_000), "Tabs_%d" % stamp):
        mac.write_bytes(profile + "/Sessions/" + name, b"SNSS\x03\x00\x00\x00" + rng.randbytes(6 * KIB),
                        mtime=mac.days_ago(days))
    mac.write_text(profile + "/Preferences", json.dumps({"profile": {"name": os.path.basename(profile)}}),
                   mtime=mac.days_ago(days))


def _chrome(mac, rng):
    base = "~/Library/Application Support/Google/Chrome"
    mac.write_text(base + "/Local State", json.dumps({
        "profile": {"last_used": "Default", "info_cache": {"Default": {"name": "Anna"},
                                                          "Profile 1": {"name": "Lavoro"}}},
        "browser": {"enabled_labs_experiments": []}}, sort_keys=True), mtime=mac.days_ago(0.1))
    _chrome_profile(mac, rng, base + "/Default", 1.0, 0.1)
    _chrome_profile(mac, rng, base + "/Profile 1", 0.3, 6)
    mac.write_random(base + "/Crashpad/settings.dat", 40, mtime=mac.days_ago(30))


def _gecko_profile(mac, rng, profile, share, days, logins):
    cookies = []
    for host, weight in _SITES:
        for k in range(max(1, int(weight * share / 4))):
            cookies.append(("INSERT INTO moz_cookies(originAttributes,name,value,host,path,expiry,lastAccessed,"
                            "creationTime,isSecure,isHttpOnly,inBrowserElement,sameSite,rawSameSite,schemeMap) "
                            "VALUES('',?,?,?,'/',?,?,?,1,0,0,0,0,2)",
                            ("c%d" % k, hex_name(rng, 16), _domain(host) if k % 2 else host,
                             int(mac.days_ago(-180)), _firefox_time(mac, days), _firefox_time(mac, days + k))))
    _database(mac, profile + "/cookies.sqlite", "firefox-cookies.sql", cookies, mac.days_ago(days), True)

    places = []
    for url, visits in _visits(rng, share):
        host = url.split("/")[2]
        places.append(("INSERT INTO moz_places(url,title,rev_host,visit_count,hidden,typed,frecency,last_visit_date,"
                       "guid,foreign_count,url_hash) VALUES(?,?,?,?,0,0,?,?,?,?,0)",
                       (url, host, host[::-1] + ".", visits, visits * 100, _firefox_time(mac, days),
                        hex_name(rng, 12), 1 if rng.random() < 0.15 else 0)))
        for v in range(visits):
            places.append(("INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
                           "VALUES(0,(SELECT max(id) FROM moz_places),?,?,0,0)",
                           (_firefox_time(mac, days + v * 0.9), 1 if v % 5 else 2)))
    for name, host in [("thunderbird-128.dmg", "download.mozilla.org"), ("fattura-2024-05.pdf", "www.fastweb.it")]:
        places.append(("INSERT INTO moz_places(url,title,rev_host,visit_count,hidden,typed,frecency,last_visit_date,"
                       "guid,foreign_count,url_hash) VALUES(?,?,?,0,0,0,0,?,?,0,0)",
                       ("https://%s/%s" % (host, name), name, host[::-1] + ".", _firefox_time(mac, days + 2),
                        hex_name(rng, 12))))
        places.append(("INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
                       "VALUES(0,(SELECT max(id) FROM moz_places),?,7,0,0)", (_firefox_time(mac, days + 2),)))
    _database(mac, profile + "/places.sqlite", "firefox-places.sql", places, mac.days_ago(days), True)

    forms = []
    for field, values in _FIELDS:
        for value in values:
            forms.append(("INSERT INTO moz_formhistory(fieldname,value,timesUsed,firstUsed,lastUsed,guid) "
                          "VALUES(?,?,?,?,?,?)", (field, value, rng.randint(1, 7), _firefox_time(mac, days + 40),
                                                  _firefox_time(mac, days), hex_name(rng, 12))))
    _database(mac, profile + "/formhistory.sqlite", "firefox-formhistory.sql", forms, mac.days_ago(days), True)

    entries = []
    for number, host in enumerate(logins, start=1):
        created = int(mac.days_ago(days + 100) * 1000)
        entries.append({"id": number, "hostname": host, "httpRealm": None, "formSubmitURL": host,
                        "usernameField": "username", "passwordField": "password",
                        "encryptedUsername": "MDoEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECN" + hex_name(rng, 16),
                        "encryptedPassword": "MEIEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECB" + hex_name(rng, 24),
                        "guid": "{%s}" % uuid_text(rng).lower(), "encType": 1, "timeCreated": created,
                        "timeLastUsed": created, "timePasswordChanged": created, "timesUsed": rng.randint(1, 30)})
    store = {"nextId": len(entries) + 1, "logins": entries, "potentiallyVulnerablePasswords": [],
             "dismissedBreachAlertsByLoginGUID": {}, "version": 3}
    mac.write_text(profile + "/logins.json", json.dumps(store, separators=(",", ":")), mtime=mac.days_ago(days),
                   mode=0o600)
    mac.write_bytes(profile + "/sessionstore.jsonlz4", _mozlz4(_session_json(rng, [3, 2])), mtime=mac.days_ago(days))
    mac.write_bytes(profile + "/sessionstore-backups/previous.jsonlz4", _mozlz4(_session_json(rng, [4])),
                    mtime=mac.days_ago(days + 1))
    mac.write_text(profile + "/times.json", json.dumps({"created": int(mac.days_ago(400) * 1000)}),
                   mtime=mac.days_ago(400))


def _firefox(mac, rng):
    support = "~/Library/Application Support/Firefox"
    current = "%s.default-release" % hex_name(rng, 8)
    old = "%s.default" % hex_name(rng, 8)
    mac.write_text(support + "/profiles.ini",
                   "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/%s\nDefault=1\n\n"
                   "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/%s\n\n"
                   "[General]\nStartWithLastProfile=1\nVersion=2\n" % (old, current), mtime=mac.days_ago(300))
    _gecko_profile(mac, rng, support + "/Profiles/" + current, 0.6, 1,
                   ["https://accounts.firefox.com", "https://www.paypal.com", "https://www.amazon.it",
                    "https://www.amazon.it", "https://www.ilpost.it"])
    mac.write_text(support + "/Profiles/%s/times.json" % old, json.dumps({"created": int(mac.days_ago(900) * 1000)}),
                   mtime=mac.days_ago(900))


def _zen(mac, rng):
    support = "~/Library/Application Support/Zen"
    profile = "%s.Default (release)" % hex_name(rng, 8)
    mac.write_text(support + "/profiles.ini",
                   "[Profile0]\nName=Default (release)\nIsRelative=1\nPath=Profiles/%s\nDefault=1\n" % profile,
                   mtime=mac.days_ago(60))
    _gecko_profile(mac, rng, support + "/Profiles/" + profile, 0.25, 3, ["https://github.com"])
    cache = "~/Library/Caches/zen/Profiles/%s/cache2" % profile
    for _ in range(8):
        mac.write_random(cache + "/entries/" + hex_name(rng, 40, upper=True), mac.size(rng.randint(8 * KIB, 90 * KIB)),
                         mtime=mac.days_ago(3))


def _safari(mac, rng):
    base = "~/Library/Safari"
    history = []
    for url, visits in _visits(rng, 0.4):
        history.append(("INSERT INTO history_items(url,domain_expansion,visit_count,daily_visit_counts,"
                        "should_recompute_derived_visit_counts,visit_count_score,status_code) VALUES(?,?,?,X'',0,?,0)",
                        (url, url.split("/")[2].split(".")[-2], visits, visits * 100)))
        for v in range(visits):
            history.append(("INSERT INTO history_visits(history_item,visit_time,title,load_successful,http_non_get,"
                            "synthesized,origin,generation,attributes,score) VALUES((SELECT max(id) FROM "
                            "history_items),?,?,1,0,0,0,0,0,100)", (mac.days_ago(2 + v) - 978307200.0, "Pagina")))
    history.append(("INSERT INTO history_items(url,domain_expansion,visit_count,daily_visit_counts,"
                    "should_recompute_derived_visit_counts,visit_count_score,status_code) VALUES(?,NULL,1,X'',0,100,0)",
                    ("file:///Users/%s/Desktop/preventivo.html" % mac.user,)))
    history.append(("INSERT INTO history_visits(history_item,visit_time,title,load_successful,http_non_get,synthesized,"
                    "origin,generation,attributes,score) VALUES((SELECT max(id) FROM history_items),?,"
                    "'preventivo.html',1,0,0,0,0,0,100)", (mac.days_ago(9) - 978307200.0,)))
    _database(mac, base + "/History.db", "safari-history.sql", history, mac.days_ago(2))
    mac.write_plist(base + "/Downloads.plist", {"DownloadHistory": [
        {"DownloadEntryURL": "https://www.apple.com/it/macos/", "DownloadEntryPath": "~/Downloads/guida.pdf",
         "DownloadEntryProgressTotalToLoad": 1200000},
        {"DownloadEntryURL": "https://www.agenziaentrate.gov.it/modello.pdf",
         "DownloadEntryPath": "~/Downloads/modello.pdf", "DownloadEntryProgressTotalToLoad": 310000}]},
        mtime=mac.days_ago(5))
    mac.write_plist(base + "/LastSession.plist", {"SessionVersion": "1.0", "SessionWindows": [
        {"TabStates": [{"TabURL": "https://www.repubblica.it/"}, {"TabURL": "https://it.wikipedia.org/"}]}]},
        mtime=mac.days_ago(2))


def build(mac):
    rng = mac.rng("browsers")
    _safari(mac, rng)
    _chrome(mac, rng)
    _firefox(mac, rng)
    _zen(mac, rng)
