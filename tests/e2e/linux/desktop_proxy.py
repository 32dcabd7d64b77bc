#!/usr/bin/env python3
"""The client on a desktop whose proxy is set in the desktop's settings and whose direct
route to the site is closed.

    desktop_proxy.py --scenario NAME --exe orvane-client --work DIR --shots DIR

GNOME's proxy settings are the scenario's own: GIO's keyfile settings backend in the
scratch home, and a desktop that names GNOME, so GIO's GNOME resolver is the default one
for the engine and the client alike. The home address is a loopback port nobody listens
on; the proxy the settings name is a loopback server that answers the engine's proxied
requests for it. The engine shows the site through the proxy, so the client must not
take the closed direct route for being offline.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linux_harness as h  # noqa: E402
import scenarios as sc  # noqa: E402
from linux_harness import count, page  # noqa: E402


class DesktopProxySession(h.Session):
    """The Linux session with GNOME's proxy settings of the scenario's own."""

    proxy_port = None

    def client_env(self):
        env = super().client_env()
        config = os.path.join(self.home, ".config")
        settings = os.path.join(config, "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        # The keyfile backend keeps org.gnome.* below its root: [system/proxy] is
        # org.gnome.system.proxy. No host is exempted, loopback included.
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
                    f"[system/proxy/http]\nhost='127.0.0.1'\nport={self.proxy_port}\n")
        env.update(GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=config,
                   XDG_CURRENT_DESKTOP="GNOME")
        return env


def through_the_proxy(s):
    closed_port = h.free_port()
    url = f"http://127.0.0.1:{closed_port}/"
    # A proxy is asked with the whole address in the request line; the page reports to
    # "/report" of its own origin, which reaches the same server through the proxy.
    proxy = s.site({url: page("<button class='full'>site</button>",
                              "qmkReport({loaded: location.href});")})
    s.proxy_port = proxy.port
    s.setup(home_url=url)
    s.start_client()
    window = sc.revealed(s)
    s.wait_log("页面完成 " + url, 20)
    s.wait_until(lambda: proxy.report("loaded"), 10, "the site's report through the proxy")
    s.check(count(s.run_log(), sc.DROP) == 0,
            f"no offline page while the engine reaches the site: {s.run_log()}")
    s.check(any(r.startswith("http://127.0.0.1:") for r in proxy.requests),
            f"the engine asked the proxy: {proxy.requests[:3]}")
    if window:
        sc.close_and_wait(s, window)


SCENARIOS = {"desktop_proxy": through_the_proxy}


def main():
    h.run_scenario(SCENARIOS, DesktopProxySession)


if __name__ == "__main__":
    main()
