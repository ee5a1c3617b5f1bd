"""Caches, logs and temporary folders of AI coding tools in the home folder."""

from ..builder import KIB
from ..content import hex_name, scatter, syslog_text


def build(mac):
    rng = mac.rng("ai-tools")
    scatter(mac, "~/Library/Caches/com.openai.codex", rng, 5, 30 * KIB, 400 * KIB, lambda r, i: hex_name(r, 24), 0.5, 20)
    support = "~/Library/Application Support/Cursor"
    scatter(mac, support + "/Cache/Cache_Data", rng, 6, 8 * KIB, 150 * KIB, lambda r, i: hex_name(r, 16) + "_0", 0.5, 30)
    scatter(mac, support + "/Code Cache/js", rng, 6, 10 * KIB, 160 * KIB, lambda r, i: hex_name(r, 16) + "_0", 0.5, 30)
    scatter(mac, support + "/GPUCache", rng, 3, 20 * KIB, 120 * KIB, lambda r, i: "data_%d" % i, 0.5, 30)
    mac.write_text(support + "/User/settings.json", "{}\n", mtime=mac.days_ago(15))
    scatter(mac, "~/.claude/cache", rng, 4, 10 * KIB, 90 * KIB, lambda r, i: hex_name(r, 32) + ".json", 0.2, 10)
    mac.write_text("~/.claude/logs/session-%s.log" % hex_name(rng, 8), syslog_text(mac, rng, ["claude"], 600, 0.2, 5),
                   mtime=mac.days_ago(0.2))
    mac.write_text("~/.claude/settings.json", "{}\n", mtime=mac.days_ago(40))  # settings are no clutter
    scatter(mac, "~/.gemini/tmp/" + hex_name(rng, 64), rng, 3, 5 * KIB, 60 * KIB, lambda r, i: "chunk-%d.json" % i, 1, 12)
    codex = "~/Library/Application Support/Codex"
    scatter(mac, codex + "/component_crx_cache", rng, 2, 40 * KIB, 200 * KIB, lambda r, i: hex_name(r, 32) + ".crx", 3, 40)
    scatter(mac, codex + "/Default/GPUCache", rng, 3, 10 * KIB, 90 * KIB, lambda r, i: "data_%d" % i, 0.5, 10)
    mac.write_text("~/Library/Logs/com.openai.codex/codex-tui.log", syslog_text(mac, rng, ["codex"], 400, 0.1, 6),
                   mtime=mac.days_ago(0.1))
